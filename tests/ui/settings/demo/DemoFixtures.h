#pragma once

#include "ui/settings/demo/DemoPreparationService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace pellix::test {

/// The assets that ship with the application, copied into `folder` so a test may remove one.
inline void copyShippedDemoAssets(const QString &folder)
{
    const QDir shipped(QStringLiteral(PELLIX_SOURCE_DIR "/packaging/demo"));
    QDir().mkpath(folder);
    for (const QString &name : { QStringLiteral("config.json"), QStringLiteral("new-note.zsh"),
             QStringLiteral("project-status.zsh"), QStringLiteral("start-work-session.zsh") }) {
        ASSERT_TRUE(QFile::copy(shipped.filePath(name), QDir(folder).filePath(name))) << name.toStdString();
    }
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

/// Runs the real git for fixture set-up; fails the test on a non-zero status.
inline QString git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"),
        QStringList { QStringLiteral("-c"), QStringLiteral("user.name=Demo Fixture"), QStringLiteral("-c"),
            QStringLiteral("user.email=fixture@example.invalid") }
            + arguments);
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

/// A local repository standing in for the demo repository: one commit, tagged, plus a later
/// commit on its branch, so a clone of the tag has to pick the tagged one.
inline DemoRepository makeFixtureRepository(const QString &folder)
{
    QDir().mkpath(folder);
    git(folder, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });
    writeFile(QDir(folder).filePath(QStringLiteral("README.md")), "demo\n");
    git(folder, { QStringLiteral("add"), QStringLiteral("README.md") });
    git(folder, { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first") });
    git(folder, { QStringLiteral("tag"), QStringLiteral("v1.0-demo") });
    const QString tagged = git(folder, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") });
    writeFile(QDir(folder).filePath(QStringLiteral("README.md")), "later\n");
    git(folder, { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"), QStringLiteral("later") });
    return { folder, QStringLiteral("v1.0-demo"), tagged.left(7) };
}

} // namespace pellix::test
