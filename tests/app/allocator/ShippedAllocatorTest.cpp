// The optimized build allocates with jemalloc, which reads pellix's settings when the process
// starts and, for a pair it cannot read, only says so on standard error and goes on with its
// default. The sanitizer tree keeps the sanitizers' allocator, so the binary users run is the one
// to ask: PELLIX_SHIPPED_BINARY, else the one scripts/build leaves in build/ of the sources.

#include "core/HeapMemory.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;

QString shippedBinary()
{
    const QString named = qEnvironmentVariable("PELLIX_SHIPPED_BINARY");
    if (!named.isEmpty())
        return named;
    const QString built = QStringLiteral(PELLIX_SOURCE_DIR "/build/bin/pellix");
    return QFileInfo(built).isExecutable() ? built : QString();
}

TEST(ShippedAllocator, TakesEveryOneOfPellixsSettings)
{
    const QString binary = shippedBinary();
    if (binary.isEmpty())
        GTEST_SKIP() << "no optimized pellix: run scripts/build, or name one in PELLIX_SHIPPED_BINARY";
    ASSERT_TRUE(QFileInfo(binary).isExecutable()) << binary.toStdString();

    // Without a display pellix says so and returns from main, and the allocator prints the
    // settings in effect as the process ends.
    QProcess pellix;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.insert(u"MALLOC_CONF"_s, u"stats_print:true"_s);
    pellix.setProcessEnvironment(environment);
    pellix.start(binary, {});
    ASSERT_TRUE(pellix.waitForFinished(60000)) << binary.toStdString();
    EXPECT_EQ(pellix.exitCode(), 1);
    const QString errors = QString::fromUtf8(pellix.readAllStandardError());
    ASSERT_TRUE(errors.contains(u"___ Begin jemalloc statistics ___"_s))
        << binary.toStdString() << " does not allocate with jemalloc:\n" << errors.toStdString();

    for (const QString &line : errors.split(u'\n'))
        EXPECT_FALSE(line.startsWith(u"<jemalloc>:"_s)) << line.toStdString();
    const QStringList settings = QString::fromLatin1(kJemallocSettings).split(u',');
    ASSERT_FALSE(settings.isEmpty());
    for (const QString &setting : settings) {
        SCOPED_TRACE(setting.toStdString());
        const qsizetype colon = setting.indexOf(u':');
        ASSERT_GT(colon, 0);
        // "  opt.dirty_decay_ms: 1000 (arenas.dirty_decay_ms: 1000)"
        const QRegularExpression inEffect(u"^\\s*opt\\."_s + QRegularExpression::escape(setting.left(colon))
                + u": "_s + QRegularExpression::escape(setting.mid(colon + 1)) + u"( |$)"_s,
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(inEffect.match(errors).hasMatch()) << errors.toStdString();
    }
}

} // namespace
} // namespace pellix
