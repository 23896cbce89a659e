#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Imaging {

// Hands MCU rows of a JPEG from the thread that reads them to the one that
// writes the result, which waits for the rows it needs.
class ReadProgress
{
public:
    void setRead(int rows)
    {
        std::lock_guard lock(m_mutex);
        m_read = rows;
        m_changed.notify_all();
    }
    void fail()
    {
        std::lock_guard lock(m_mutex);
        m_failed = true;
        m_changed.notify_all();
    }
    // Waits until `rows` MCU rows are read; false once reading failed.
    bool waitFor(int rows)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || m_read >= rows; });
        return m_read >= rows;
    }
    // Asks the reader to give up (the writer failed).
    void stop() { m_stopped = true; }
    bool stopped() const { return m_stopped; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_read = 0;
    bool m_failed = false;
    std::atomic<bool> m_stopped = false;
};

// Joins the reading thread however the writing ends; unless the writing is
// done, the reader is stopped first.
struct ReadingThread
{
    ReadProgress &progress;
    std::thread thread;
    bool written = false;
    ~ReadingThread()
    {
        if (!written)
            progress.stop();
        thread.join();
    }
};

} // namespace Imaging
