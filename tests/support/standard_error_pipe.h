#pragma once

#include <QByteArray>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

// What the process writes to standard error, caught in a pipe: a file would be held to a
// file-size limit under test as well. Keep it under what a pipe holds (64 KiB): a full pipe would
// block the writer.
class StandardErrorPipe
{
public:
    StandardErrorPipe()
    {
        std::fflush(stderr);
        if (::pipe(m_fds) != 0)
            return;
        ::fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_fds[1], STDERR_FILENO);
    }
    ~StandardErrorPipe() { take(); }
    StandardErrorPipe(const StandardErrorPipe &) = delete;
    StandardErrorPipe &operator=(const StandardErrorPipe &) = delete;

    // Ends the catch and gives what was written.
    QByteArray take()
    {
        QByteArray out;
        if (m_saved < 0)
            return out;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        ::close(m_fds[1]);
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_fds[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, int(n));
        ::close(m_fds[0]);
        m_saved = -1;
        return out;
    }

private:
    int m_fds[2] = {-1, -1};
    int m_saved = -1;
};
