// Latency that the X11 keyboard tap adds to a key press, measured from the XTest injection to the
// moment a focused X client receives the key:
// - a grabbed key the handler lets pass (frozen, decided on the main thread, replayed);
// - a grabbed key the handler drops (frozen, decided, thawed): measured up to a key typed right
//   after it, which the server holds back until the grab is answered;
// - a key that is not grabbed (the tap only observes it, so it must not be delayed at all).
// Run it on a display: tests/x11/with-display build/bench/keyboard_grab
// Reports the median and the 99th percentile over 1,000 keys as counters (microseconds).

#include "core/Clock.h"
#include "core/QtMainExecutor.h"
#include "engine/KeyboardMonitor.h"
#include "platform/x11/X11KeyboardTapSessionFactory.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using namespace pellix;

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint8 kF5 = 71; // grabbed, passed
constexpr quint8 kF6 = 72; // grabbed, dropped
constexpr quint8 kA = 38; // not grabbed
constexpr quint8 kB = 56; // typed after a dropped key

/// A focused window of our own that records when each key press arrives.
class Receiver
{
public:
    Receiver()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 200, 200, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
        m_reader = std::thread([this] { read(); });
    }

    ~Receiver()
    {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
        stopReading(); // unblocks the reader
        m_reader.join();
        xcb_disconnect(m_connection);
    }

    void focus()
    {
        // The window manager may map it late; keep asking until the server agrees.
        for (int i = 0; i < 200; ++i) {
            xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, m_window, XCB_CURRENT_TIME);
            auto *reply = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
            const bool focused = reply && reply->focus == m_window;
            free(reply);
            if (focused)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    /// Waits for the next press of `keycode`, dropping everything before it.
    std::optional<Clock::time_point> waitForPress(quint8 keycode, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            while (!m_presses.empty()) {
                const auto [code, at] = m_presses.front();
                m_presses.pop_front();
                if (code == keycode)
                    return at;
            }
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_presses.empty())
                return std::nullopt;
        }
    }

private:
    void stopReading()
    {
        m_stop = true;
        // A key to our own window wakes the reader.
        xcb_key_press_event_t event {};
        event.response_type = XCB_KEY_PRESS;
        event.event = m_window;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_KEY_PRESS, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    void read()
    {
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
            const auto at = Clock::now();
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                std::lock_guard lock(m_mutex);
                m_presses.emplace_back(reinterpret_cast<xcb_key_press_event_t *>(event)->detail, at);
                m_changed.notify_all();
            }
            free(event);
            if (m_stop)
                return;
        }
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<quint8, Clock::time_point>> m_presses;
    std::atomic<bool> m_stop { false };
};

class Injector
{
public:
    Injector()
        : m_connection(xcb_connect(nullptr, nullptr))
    { }
    ~Injector() { xcb_disconnect(m_connection); }

    void key(quint8 keycode, bool press)
    {
        xcb_test_fake_input(
            m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    void sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

private:
    xcb_connection_t *m_connection;
};

Receiver *g_receiver = nullptr;

void report(benchmark::State &state, std::vector<double> &micros, int timeouts)
{
    std::sort(micros.begin(), micros.end());
    if (micros.empty())
        return;
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["max_us"] = micros.back();
    state.counters["timeouts"] = timeouts;
}

/// One key per iteration: press, wait until the receiver has it, release.
void measureKey(benchmark::State &state, quint8 keycode, std::optional<quint8> followedBy)
{
    Injector injector;
    std::vector<double> micros;
    int timeouts = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        injector.key(keycode, true);
        if (followedBy)
            injector.key(*followedBy, true);
        const auto arrived = g_receiver->waitForPress(followedBy.value_or(keycode), std::chrono::seconds(2));
        if (arrived) {
            const double seconds = std::chrono::duration<double>(*arrived - start).count();
            state.SetIterationTime(seconds);
            micros.push_back(seconds * 1e6);
        } else {
            state.SetIterationTime(2.0);
            ++timeouts;
        }
        injector.key(keycode, false);
        if (followedBy)
            injector.key(*followedBy, false);
        injector.sync();
    }
    report(state, micros, timeouts);
}

void BM_GrabbedKeyPassed(benchmark::State &state)
{
    measureKey(state, kF5, std::nullopt);
}
void BM_GrabbedKeyDropped(benchmark::State &state)
{
    measureKey(state, kF6, kB);
}
void BM_KeyNotGrabbed(benchmark::State &state)
{
    measureKey(state, kA, std::nullopt);
}

BENCHMARK(BM_GrabbedKeyPassed)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrabbedKeyDropped)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyNotGrabbed)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "keyboard_grab needs an X display (run it inside tests/x11/with-display)\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Receiver receiver;
    receiver.focus();
    g_receiver = &receiver;

    KeyboardMonitor monitor([](const QString &token) { return token == u"f6"_s; },
        std::make_shared<X11KeyboardTapSessionFactory>(), QtMainExecutor::shared(), SteadyClock::shared(),
        [] { return 0.25; });
    monitor.setInterceptedTokens({ u"f5"_s, u"f6"_s });
    if (!monitor.start()) {
        std::fprintf(stderr, "keyboard_grab: no keyboard tap on this display\n");
        return 1;
    }

    // The tap answers on this (main) thread; the measurements run beside it.
    std::thread runner([&app] {
        benchmark::RunSpecifiedBenchmarks();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    runner.join();
    monitor.stop();
    benchmark::Shutdown();
    return 0;
}
