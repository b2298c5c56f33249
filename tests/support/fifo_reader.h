#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Rescues the thread that made it from an open of a FIFO that waits for the other end: it opens the
// FIFO for reading once the kernel says that thread waits for a pipe's partner, unless called off
// first. rescued() then tells whether the open blocked, however slow the machine: a
// thread the machine merely did not run is never taken for one that waits. Keeps the reader open
// until it goes, so that nothing written there raises SIGPIPE.
class FifoReader
{
public:
    explicit FifoReader(const QString &path)
        : m_path(QFile::encodeName(path)),
          m_task(QByteArray("/proc/self/task/") + QByteArray::number(qlonglong(::syscall(SYS_gettid))))
    {
        m_thread = std::thread([this] {
            using Clock = std::chrono::steady_clock;
            Clock::time_point hiddenSince = Clock::time_point::max();
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_off) {
                const QByteArray waitsIn = read(m_task + "/wchan");
                // A kernel that hides wait channels says "0" for a sleeping thread too: there a
                // thread that sleeps for a second is taken to wait for a reader.
                const bool hidden = waitsIn == "0" && stateOfTask() == 'S';
                if (!hidden)
                    hiddenSince = Clock::time_point::max();
                else if (hiddenSince == Clock::time_point::max())
                    hiddenSince = Clock::now();
                // The name of the wait differs between kernels.
                const bool forPartner =
                    waitsIn == "wait_for_partner" || waitsIn == "fifo_open" || waitsIn == "pipe_wait";
                if (forPartner || (hidden && Clock::now() - hiddenSince >= std::chrono::seconds(1))) {
                    m_fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
                    m_rescued = true;
                    return;
                }
                m_cv.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_off; });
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
    static QByteArray read(const QByteArray &path)
    {
        QFile f(QString::fromLatin1(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }
    // The thread's state letter ('R' running or runnable, 'S' sleeping, ...).
    char stateOfTask() const
    {
        const QByteArray stat = read(m_task + "/stat");
        const int end = stat.lastIndexOf(')');
        return end >= 0 && end + 2 < stat.size() ? stat.at(end + 2) : '?';
    }

    QByteArray m_path;
    QByteArray m_task; // the thread that made this, under /proc
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_off = false;
    bool m_rescued = false;
    int m_fd = -1;
    std::thread m_thread;
};
