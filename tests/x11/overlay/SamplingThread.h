#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <thread>

namespace pellix::test {

/// Samples what the server shows on an X connection and a thread of their own, so that it sees
/// every picture while the test's main thread is busy: `sample` is called with the connection and
/// the screen's root window over and over, as fast as the server answers, from `start` until
/// `stop` or until it answers false. What it keeps is the caller's, under the caller's lock.
class SamplingThread
{
public:
    using Sample = std::function<bool(xcb_connection_t *connection, xcb_window_t root)>;

    SamplingThread() = default;
    ~SamplingThread() { stop(); }

    SamplingThread(const SamplingThread &) = delete;
    SamplingThread &operator=(const SamplingThread &) = delete;

    void start(Sample sample)
    {
        m_running = true;
        m_thread = std::thread([this, sample = std::move(sample)] { run(sample); });
    }

    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run(const Sample &sample)
    {
        int screenNumber = 0;
        xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
        if (!xcb_connection_has_error(connection)) {
            xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
            for (int i = 0; i < screenNumber; ++i)
                xcb_screen_next(&screens);
            const xcb_window_t root = screens.data->root;
            while (m_running && sample(connection, root)) { }
        }
        xcb_disconnect(connection);
    }

    std::atomic<bool> m_running = false;
    std::thread m_thread;
};

} // namespace pellix::test
