/*
 * Formats a transfer's status-bar lines: rate() derives bytes per second from counts and elapsed
 * milliseconds, and received() and sent() put that figure into the text, or "---" when it is 0 or
 * less.
 */
#include "transfer_status_text.h"

qint64 TransferStatusText::rate(qint64 done, qint64 startOffset, qint64 elapsedMs)
{
    // With no time elapsed or no new bytes this returns 0, which also keeps the division below
    // from dividing by zero.
    if (elapsedMs <= 0 || done <= startOffset)
        return 0;
    // Example: done 5000, startOffset 1000 and elapsedMs 2000 give 4000 * 1000 / 2000 = 2000
    // bytes/sec.
    return (done - startOffset) * 1000 / elapsedMs;
}

QString TransferStatusText::received(qint64 done, qint64 size, qint64 rate, const Params &p)
{
    const QString window = QString::number(p.windowSize);
    const QString allowed = QString::number(p.windowAllowed ? 1 : 0);
    const QString subpacket = QString::number(p.subpacketSize);
    const QString ackEvery = QString::number(p.ackEvery);
    const QString timeout = QString::number(p.rxTimeout);
    if (rate > 0)
        return QStringLiteral("Received %1 of %2 bytes, approx. %3 bytes/sec [%4, %5, %6, %7, %8]")
            .arg(QString::number(done), QString::number(size), QString::number(rate), window, subpacket,
                 ackEvery, allowed, timeout);
    return QStringLiteral("Received %1 of %2 bytes, approx. --- bytes/sec  [%3, %4, %5, %6, %7]")
        .arg(QString::number(done), QString::number(size), window, allowed, subpacket, ackEvery, timeout);
}

QString TransferStatusText::sent(qint64 done, qint64 size, qint64 rate)
{
    const QString r = rate > 0 ? QString::number(rate) : QStringLiteral("---");
    return QStringLiteral("Sent %1 of %2 bytes, approx. %3 bytes/sec")
        .arg(QString::number(done), QString::number(size), r);
}
