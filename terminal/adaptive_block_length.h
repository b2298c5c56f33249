#pragma once

#include <QStringList>

// The data subpacket length of a ZMODEM send without a fixed length: it starts at the length in force,
// grows while the line is clean and shrinks after errors, weighing the bytes sent per error against the
// cost of resending a failed subpacket.
class AdaptiveBlockLength
{
public:
    static constexpr int kLargest = 1024;

    // A new data phase: the file's size (the whole of what is to be sent) and the length in force.
    void start(qint64 totalBytes, int startLength);
    // The length of the next subpacket, given the errors counted so far; `log` gets the transfer-log
    // lines that explain the choice.
    int next(int errorCount, QStringList &log);

private:
    // the cheapest length for the bytes sent per error (0: no errors, unlimited)
    int best(qint64 bytesPerError, int errorCount, QStringList &log) const;

    qint64 m_total = 0;
    int m_start = 128;
    int m_calls = 0;
    int m_last = 128;
    int m_lastErrors = 0;
    qint64 m_lastBpe = 0; // 0: forgotten
    qint64 m_sent = 0;    // subpacket lengths so far, each with its 18 bytes of overhead
};
