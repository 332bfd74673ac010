#pragma once

#include "commands/plugins/PluginManager.h"
#include "fakes/InMemoryUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pellix {

inline void PrintTo(const PluginStatus &status, std::ostream *os)
{
    *os << status.label().toStdString();
    if (status.text())
        *os << " \"" << status.text()->toStdString() << '"';
}

} // namespace pellix

namespace pellix::test {

/// Writes a file, creating its folders; `executable` sets the owner's execute bit.
inline void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The programs started while it lives run without the sanitizer's leak check at their exit. In a
/// sanitizer build that check is most of a bundled program's run (about a second on a busy
/// machine, against a few tenths for the rest); a test that runs a program once per catalogue
/// entry uses this, while the package's other tests keep the check on the same programs.
class ProgramsWithoutLeakCheck
{
public:
    ProgramsWithoutLeakCheck()
        : m_wasSet(qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        , m_saved(qgetenv("ASAN_OPTIONS"))
    {
        // The last setting of an option counts.
        qputenv("ASAN_OPTIONS", m_saved.isEmpty() ? QByteArray("detect_leaks=0") : m_saved + ":detect_leaks=0");
    }

    ~ProgramsWithoutLeakCheck()
    {
        if (m_wasSet)
            qputenv("ASAN_OPTIONS", m_saved);
        else
            qunsetenv("ASAN_OPTIONS");
    }

    ProgramsWithoutLeakCheck(const ProgramsWithoutLeakCheck &) = delete;
    ProgramsWithoutLeakCheck &operator=(const ProgramsWithoutLeakCheck &) = delete;

private:
    bool m_wasSet;
    QByteArray m_saved;
};

/// A program that does nothing, first on PATH while this object lives: the bundled window-manager
/// plugin runs only where its command-line tool is installed.
class StandInProgramOnPath
{
public:
    explicit StandInProgramOnPath(const QString &name)
        : m_savedPath(qgetenv("PATH"))
    {
        writeFile(m_bin.filePath(name), "#!/bin/sh\nexit 0\n", true);
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_savedPath);
    }
    ~StandInProgramOnPath() { qputenv("PATH", m_savedPath); }
    StandInProgramOnPath(const StandInProgramOnPath &) = delete;
    StandInProgramOnPath &operator=(const StandInProgramOnPath &) = delete;

private:
    QTemporaryDir m_bin;
    QByteArray m_savedPath;
};

/// A manifest with one action "act" whose program is "run.sh".
inline QByteArray manifestJson(const QString &id, const QString &name, const QString &hooks = QString())
{
    QByteArray json = "{\"id\":\"" + id.toUtf8() + "\",\"name\":\"" + name.toUtf8()
        + "\",\"version\":\"1.0\",\"executable\":\"run.sh\",\"capabilities\":[\"actions\"],"
          "\"actions\":[{\"id\":\"act\",\"name\":\"Act\",\"description\":\"Does it.\"}]";
    if (!hooks.isEmpty())
        json += ",\"hooks\":[" + hooks.toUtf8() + "]";
    return json + "}";
}

/// Temporary resource and user plugin folders and a catalogue over them.
class PluginFolders
{
public:
    PluginFolders()
        : m_bundled(m_root.filePath(QStringLiteral("resources")))
        , m_user(m_root.filePath(QStringLiteral("user-plugins")))
    {
        QDir().mkpath(m_bundled);
    }

    const QString &bundled() const { return m_bundled; }
    const QString &user() const { return m_user; }
    QString root() const { return m_root.path(); }
    InMemoryUserDefaults &defaults() { return m_defaults; }

    /// A directory package "<folder>/<name>" with a manifest and a shell script "run.sh" (which
    /// does nothing unless a script is given).
    QString addPackage(const QString &folder, const QString &name, const QByteArray &manifest,
        const QByteArray &script = QByteArrayLiteral("exit 0\n"))
    {
        const QString path = folder + QLatin1Char('/') + name;
        writeFile(path + QStringLiteral("/plugin.json"), manifest);
        writeFile(path + QStringLiteral("/run.sh"), "#!/bin/sh\n" + script, true);
        return path;
    }

    PluginManager::Dependencies dependencies()
    {
        PluginManager::Dependencies dependencies;
        dependencies.userDefaults = &m_defaults;
        dependencies.bundledPluginsPath = m_bundled;
        dependencies.userPluginsPath = m_user;
        return dependencies;
    }

private:
    QTemporaryDir m_root;
    QString m_bundled;
    QString m_user;
    InMemoryUserDefaults m_defaults;
};

} // namespace pellix::test
