#pragma once

// Helpers for the application's real-display tests: configuration files written into the test's
// HOME, and the pellix executable started as a process of its own.

#include "config/ConfigFileDocument.h"
#include "config/ConfigItem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace pellix::test {

/// What pellix prints once its keyboard monitoring runs.
inline const QString kMonitoringStarted = QStringLiteral("HotkeyManager: Global monitoring started: true, AX: true");

/// A helper program's standard output, trimmed; nothing when it has not finished within 5 s.
inline QString programOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QString homePath()
{
    return QDir::homePath();
}

/// A program that does nothing, first on PATH for this process and the programs it starts while
/// this object lives: a bundled plugin whose program the machine lacks is not offered at all.
class StandInProgram
{
public:
    explicit StandInProgram(const QString &name)
        : m_savedPath(qgetenv("PATH"))
    {
        const QString bin = homePath() + QStringLiteral("/stand-in-bin");
        QDir().mkpath(bin);
        QFile file(bin + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly))
            file.write("#!/bin/sh\nexit 0\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_savedPath);
    }
    ~StandInProgram() { qputenv("PATH", m_savedPath); }
    StandInProgram(const StandInProgram &) = delete;
    StandInProgram &operator=(const StandInProgram &) = delete;

private:
    QByteArray m_savedPath;
};

inline QString configPath()
{
    return homePath() + QStringLiteral("/.config/pellix/config.json");
}

inline ConfigItem groupItem(const QString &name, QStringList keys, std::optional<bool> passthrough = {})
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.keys = std::move(keys);
    item.type = ItemType::Group;
    item.allowsPassthroughPrefix = passthrough;
    return item;
}

inline ConfigItem actionItem(const QString &name, QStringList keys, const QString &pluginID, const QString &actionID,
                             JSONObject params)
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.keys = std::move(keys);
    item.type = ItemType::Action;
    item.action = ConfigAction{pluginID, actionID, std::move(params)};
    return item;
}

/// Writes the configuration the application will load from the test's HOME.
inline void writeConfiguration(const QList<ConfigItem> &items)
{
    QDir().mkpath(QFileInfo(configPath()).absolutePath());
    ConfigFileDocument document;
    document.items = items;
    const auto encoded = document.encode();
    ASSERT_TRUE(encoded.isOk());
    QFile file(configPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encoded.value());
}

/// A desktop entry in the test's XDG data folder whose program appends a line to a marker file.
inline QString writeMarkerDesktopEntry(const QString &fileName, const QString &markerPath)
{
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + fileName;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("[Desktop Entry]\nType=Application\nName=Road Test\nExec=/bin/sh -c \"echo launched >> "
               + markerPath.toUtf8() + "\"\n");
    return path;
}

inline int lineCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(file.readAll().count('\n'));
}

/// The executable under test: the optimized build users run when scripts/test names it in
/// PELLIX_SHIPPED_BINARY, else the one of this build.
inline QString pellixExecutablePath()
{
    const QString shipped = qEnvironmentVariable("PELLIX_SHIPPED_BINARY");
    return shipped.isEmpty() ? QStringLiteral(PELLIX_BINARY_DIR "/bin/pellix") : shipped;
}

/// Whether a window of the process that shows on every desktop is on screen: the suggestion overlay
/// of an opened sequence. The window manager handles a client's windows in the order it maps them, so
/// once it is visible, every window the process showed before it is visible too.
inline bool stickyWindowVisible(qint64 pid)
{
    const auto output = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(5000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QStringList windows = output(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid) })
                                    .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &window : windows) {
        if (output(QStringLiteral("xprop"), { QStringLiteral("-id"), window, QStringLiteral("_NET_WM_DESKTOP") })
                .contains(QStringLiteral("= 4294967295")))
            return true;
    }
    return false;
}

/// The pellix executable, started in the test's HOME on the test's display.
class PellixProcess
{
public:
    PellixProcess()
    {
        m_process.setProgram(pellixExecutablePath());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        auto environment = QProcessEnvironment::systemEnvironment();
        // The executable is built with the sanitizers; a leak report at a forced kill is noise here.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        m_process.setProcessEnvironment(environment);
    }

    ~PellixProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void start() { m_process.start(); }

    /// Changes one variable of the environment the next start uses.
    void setEnvironmentVariable(const QString &name, const QString &value)
    {
        auto environment = m_process.processEnvironment();
        environment.insert(name, value);
        m_process.setProcessEnvironment(environment);
    }

    /// Collects standard output until a line equal to `line` arrived (or the deadline passed).
    bool waitForLine(const QString &line, int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_lines.contains(line)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
            collect();
        }
        return true;
    }

    QStringList lines()
    {
        collect();
        return m_lines;
    }

    /// Everything written to standard error so far.
    QString standardError()
    {
        m_process.waitForReadyRead(0);
        m_errors += m_process.readAllStandardError();
        return QString::fromUtf8(m_errors);
    }

    /// Collects standard error until it holds `text` (or the deadline passed).
    bool waitForError(const QString &text, int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!standardError().contains(text)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
            collect();
        }
        return true;
    }

    QProcess &process() { return m_process; }

private:
    void collect()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_buffer.left(end)));
            m_buffer.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QByteArray m_errors;
    QStringList m_lines;
};

} // namespace pellix::test
