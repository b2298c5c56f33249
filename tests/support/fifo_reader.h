#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Opens a FIFO for reading after a second unless called off first: a writer that waits on the
// FIFO for a reader gets one, and the test goes on to tell how long it waited. Keeps the reader
// open until it goes, so that nothing written there raises SIGPIPE.
class FifoReader
{
public:
    explicit FifoReader(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_cv.wait_for(lock, std::chrono::seconds(1), [this] { return m_off; })) {
                m_fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
                m_rescued = true;
            }
        });
    }
    ~FifoReader()
    {
        callOff();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void callOff()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_off = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // The open waited for a reader and had to be rescued (meaningful after callOff()).
    bool rescued() const { return m_rescued; }

private:
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_off = false;
    bool m_rescued = false;
    int m_fd = -1;
    std::thread m_thread;
};
