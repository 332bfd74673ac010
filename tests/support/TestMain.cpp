// GoogleTest entry point shared by every test executable. The label decides the Qt application
// object: unit tests get a QCoreApplication, offscreen and x11 tests a QApplication. Every test
// runs with its own temporary HOME and XDG folders, so nothing touches the real home folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <memory>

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
    }

    void OnTestEnd(const testing::TestInfo &) override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

bool isListingOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (isListingOnly(argc, argv))
        return RUN_ALL_TESTS();

    const char *label = std::getenv("PELLIX_TEST_LABEL");
    if (!label)
        label = PELLIX_TEST_LABEL;
    const bool wantsWidgets = std::strcmp(label, "unit") != 0;
    if (std::strcmp(label, "offscreen") == 0)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::unique_ptr<QCoreApplication> app;
    if (wantsWidgets)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    testing::UnitTest::GetInstance()->listeners().Append(new TemporaryHome);
    return RUN_ALL_TESTS();
}
