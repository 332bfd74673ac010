// GoogleTest entry point shared by every test executable. The label decides the Qt application
// object: unit tests get a QCoreApplication, offscreen and x11 tests a QApplication. Every test
// runs with its own temporary HOME and XDG folders, so nothing touches the real home folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <memory>

// Defined by each test executable (see pellix_test in cmake/PellixTargets.cmake).
extern const char *const pellixTestLabel;

namespace {

class TemporaryHome final : public testing::EmptyTestEventListener
{
public:
    void OnTestStart(const testing::TestInfo &) override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QByteArray home = m_dir->path().toUtf8();
        setenv("HOME", home.constData(), 1);
        const auto setUnder = [&home](const char *name, const char *relative) {
            const QByteArray path = home + QByteArray(relative);
            setenv(name, path.constData(), 1);
        };
        setUnder("XDG_CONFIG_HOME", "/.config");
        setUnder("XDG_DATA_HOME", "/.local/share");
        setUnder("XDG_CACHE_HOME", "/.cache");
        setUnder("XDG_STATE_HOME", "/.local/state");
        setUnder("XDG_RUNTIME_DIR", "/.runtime");
        QDir().mkpath(m_dir->path() + QStringLiteral("/.runtime"));
        QFile::setPermissions(m_dir->path() + QStringLiteral("/.runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void OnTestEnd(const testing::TestInfo &) override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) needs no application object and no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    const char *label = std::getenv("PELLIX_TEST_LABEL");
    if (!label)
        label = pellixTestLabel;
    const bool wantsWidgets = std::strcmp(label, "unit") != 0;
    // An offscreen platform given with options (its screens) is kept.
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (std::strcmp(label, "offscreen") == 0 && (!platform || std::strncmp(platform, "offscreen", 9) != 0))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::unique_ptr<QCoreApplication> app;
    if (wantsWidgets)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    testing::UnitTest::GetInstance()->listeners().Append(new TemporaryHome);
    return RUN_ALL_TESTS();
}
