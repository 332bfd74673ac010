// An idle pellix must not wake up: no timer or poll may fire while nothing happens.

#include "x11/app/AppTestSupport.h"

#include "config/ConfigManager.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;

namespace {

/// Context switches of every thread of a process so far: each one is a wake-up or a preemption.
qint64 contextSwitches(qint64 pid)
{
    qint64 total = 0;
    const QString taskFolder = u"/proc/%1/task"_s.arg(pid);
    const QStringList tasks = QDir(taskFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile status(taskFolder + u'/' + task + u"/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

TEST(PellixIdle, WakesUpAtMostAFewTimesInTenSeconds)
{
    // An idle pellix is one that started before: a first start asks the desktop for its default
    // applications and writes its examples seconds later on a busy machine, within the time measured.
    writeConfiguration(ConfigManager::defaultItems());
    PellixProcess pellix;
    pellix.start();
    ASSERT_TRUE(pellix.waitForLine(u"HotkeyManager: Global monitoring started: true, AX: true"_s));
    const qint64 pid = pellix.process().processId();
    // Let start-up work (plugin hooks, first paints) settle.
    QThread::sleep(2);
    const qint64 before = contextSwitches(pid);
    QThread::sleep(10);
    const qint64 wakeUps = contextSwitches(pid) - before;
    std::printf("wake-ups of the idle application over 10 s: %lld\n", static_cast<long long>(wakeUps));
    // A periodic timer of even 1 Hz would show 10 or more.
    EXPECT_LE(wakeUps, 5);
}

} // namespace
