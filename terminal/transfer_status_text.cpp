#include "transfer_status_text.h"

qint64 TransferStatusText::rate(qint64 done, qint64 startOffset, qint64 elapsedMs)
{
    if (elapsedMs <= 0 || done <= startOffset)
        return 0;
    return (done - startOffset) * 1000 / elapsedMs;
}

QString TransferStatusText::received(qint64 done, qint64 size, qint64 rate, const Params &p)
{
    const QString r = rate > 0 ? QString::number(rate) : QStringLiteral("---");
    return QStringLiteral("Received %1 of %2 bytes, approx. %3 bytes/sec [%4, %5, %6, %7, %8]")
        .arg(QString::number(done), QString::number(size), r, QString::number(p.windowSize),
             QString::number(p.subpacketSize), QString::number(p.ackEvery),
             QString::number(p.windowAllowed ? 1 : 0), QString::number(p.rxTimeout));
}

QString TransferStatusText::sent(qint64 done, qint64 size, qint64 rate)
{
    const QString r = rate > 0 ? QString::number(rate) : QStringLiteral("---");
    return QStringLiteral("Sent %1 of %2 bytes, approx. %3 bytes/sec")
        .arg(QString::number(done), QString::number(size), r);
}
