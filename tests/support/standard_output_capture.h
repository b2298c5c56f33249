#pragma once

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

// Catches what this process writes to its standard output (file descriptor 1) from construction
// until text() or destruction. Keep it short: test failures reported meanwhile land in it too.
class StandardOutputCapture
{
public:
    StandardOutputCapture()
    {
        std::fflush(stdout);
        m_file = std::tmpfile();
        m_saved = m_file ? ::dup(STDOUT_FILENO) : -1;
        if (m_saved >= 0)
            ::dup2(::fileno(m_file), STDOUT_FILENO);
    }
    ~StandardOutputCapture()
    {
        restore();
        if (m_file)
            std::fclose(m_file);
    }
    StandardOutputCapture(const StandardOutputCapture &) = delete;
    StandardOutputCapture &operator=(const StandardOutputCapture &) = delete;

    // Ends the capture and gives what was written.
    QByteArray text()
    {
        restore();
        QByteArray out;
        if (!m_file)
            return out;
        std::rewind(m_file);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            out.append(buffer, int(n));
        return out;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    std::FILE *m_file = nullptr;
    int m_saved = -1;
};
