#pragma once

// A device that goes on writing while the terminal's thread is busy: the bytes go into a connected
// socket from a thread of its own, as fast as TCP takes them. The test's own socket object must not
// write meanwhile.

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

class ThreadedWriter
{
public:
    ThreadedWriter(qintptr socket, const QByteArray &bytes) : m_bytes(bytes)
    {
        m_thread = std::thread([this, socket] { run(int(socket)); });
    }
    ~ThreadedWriter()
    {
        m_stop = true;
        m_thread.join();
    }
    ThreadedWriter(const ThreadedWriter &) = delete;
    ThreadedWriter &operator=(const ThreadedWriter &) = delete;

    // Every byte handed to TCP (not yet read by the other side).
    bool done() const { return m_written == m_bytes.size(); }

private:
    void run(int fd)
    {
        // the socket is non-blocking: wait for room, for 20 s at most
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_stop && m_written < m_bytes.size() && std::chrono::steady_clock::now() < until) {
            pollfd p = {fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::send(fd, m_bytes.constData() + m_written, size_t(m_bytes.size() - m_written),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                m_written += int(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                break;
        }
    }

    const QByteArray m_bytes;
    std::atomic<int> m_written{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
