// The local key monitors on a real display: X key events reach the application's own window, the
// hub reads their X keycodes, and a recorder without a global tap records through it.

#include "X11KeyTestSupport.h"

#include "core/QtMainExecutor.h"
#include "engine/KeyRecordingHandler.h"
#include "engine/KeyboardMonitorFactory.h"
#include "platform/qt/LocalKeyMonitorHub.h"
#include "platform/x11/XKeycodeTable.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using namespace test::XKey;

TEST(X11LocalKeyMonitorTest, RecorderFallbackRecordsInTheAppWindowAndTheControlGetsNothing)
{
    LocalKeyMonitorHub hub([](quint32 scanCode) -> std::optional<quint16> {
        if (scanCode > 255)
            return std::nullopt;
        return XKeycodeTable::virtualKeyCode(static_cast<quint8>(scanCode));
    });
    QWidget window;
    window.setWindowTitle(u"pellix-local-monitor"_s);
    auto *edit = new QLineEdit;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    edit->setFocus();

    test::XTestKeyboard keyboard;
    ASSERT_TRUE(test::waitOnMain([&] { return window.isActiveWindow() && QApplication::focusWidget() == edit; }));

    // No tap can be made, so the recorder falls back to the application's own windows.
    KeyRecordingEnvironment environment;
    environment.monitorFactory = std::make_shared<KeyboardMonitorFactory>(
        std::make_shared<UnavailableKeyboardEventTapSessionFactory>(), QtMainExecutor::shared(), SteadyClock::shared());
    environment.localMonitoring = &hub;
    environment.tapThreshold = [] { return 0.25; };
    QList<QStringList> completions;
    KeyRecordingHandler recorder(
        KeyRecordingHandler::CompletionMode::Manual, std::nullopt,
        [&completions](const QStringList &tokens) { completions.append(tokens); }, {}, {}, environment);
    recorder.start();
    ASSERT_TRUE(recorder.isUsingLocalMonitor());

    keyboard.press(ControlL);
    keyboard.press(ShiftL);
    keyboard.tap(K);
    keyboard.release(ShiftL);
    keyboard.release(ControlL);
    keyboard.tap(A);
    keyboard.tap(Return);
    keyboard.sync();
    ASSERT_TRUE(test::waitOnMain([&] { return !completions.isEmpty(); }));
    EXPECT_EQ(completions.front(), (QStringList { u"ctrl+shift+k"_s, u"a"_s }));
    EXPECT_TRUE(edit->text().isEmpty()) << "no recorded key reaches the focused control";

    keyboard.tap(A);
    keyboard.sync();
    EXPECT_TRUE(test::waitOnMain([&] { return edit->text() == u"a"_s; })) << "after the recording keys type again";
}

} // namespace
} // namespace pellix
