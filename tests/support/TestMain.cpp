// GoogleTest entry point shared by every test executable. The label decides the Qt application
// object: unit tests get a QCoreApplication, offscreen and x11 tests a QApplication. Every test
// runs with its own temporary HOME and XDG folders, so nothing touches the real home folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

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

/// Real-display tests share a display one after another, and the server keeps a key that a test's
/// XTest connection pressed down after that connection is gone. A key still down when a test ends
/// would reach the next test as a held, auto-repeating key, so it is released there and named on
/// standard error; the test that typed it checks its own end state.
class ReleaseKeysLeftDown final : public testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const testing::TestInfo &test) override
    {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return;
        }
        const auto keysDown = [connection] {
            std::vector<quint8> down;
            auto *reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
            for (int keycode = 8; reply && keycode < 256; ++keycode)
                if (reply->keys[keycode / 8] & (1u << (keycode % 8)))
                    down.push_back(quint8(keycode));
            std::free(reply);
            return down;
        };
        // A release typed just before the end may still be on its way.
        std::vector<quint8> down = keysDown();
        for (int wait = 0; wait < 50 && !down.empty(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            down = keysDown();
        }
        if (!down.empty()) {
            std::string names;
            for (const quint8 keycode : down) {
                names += ' ' + std::to_string(keycode);
                xcb_test_fake_input(connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            }
            std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            std::fprintf(stderr, "[x11] keys still down after %s.%s, released:%s\n", test.test_suite_name(),
                test.name(), names.c_str());
        }
        xcb_disconnect(connection);
    }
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
    if (std::strcmp(label, "x11") == 0)
        testing::UnitTest::GetInstance()->listeners().Append(new ReleaseKeysLeftDown);
    return RUN_ALL_TESTS();
}
