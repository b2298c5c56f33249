/*
 * Keeps, per path, a count of the records lost since that path's first failed write, so the
 * failure is said only once. A later success says the total and forgets the path, and
 * sayStillFailing says and forgets whatever is left. Every line goes through tell, which uses the
 * Say given to setSay, or else qCritical and qWarning.
 */
#include "log_write_failures.h"

#include <QDebug>

void LogWriteFailures::failed(const QString &path, const QString &why, quint64 records)
{
    // A path already counted only adds to its count, and the new `why` is not said: failed(p, ..,
    // 3) then failed(p, .., 2) give one line, and a later succeeded(p) says 5.
    const auto it = counts.find(path);
    if (it != counts.end()) {
        it.value() += records;
        return;
    }
    counts.insert(path, records);
    tell(QtCriticalMsg, QStringLiteral("%1: Can't write log file: %2 (%3); its %4 are counted until "
                                       "a write succeeds")
                            .arg(who, path, why, items));
}

void LogWriteFailures::sayWrittenAgain(const QString &path)
{
    const auto it = counts.find(path);
    if (it == counts.end())
        return;
    const quint64 lost = it.value();
    counts.erase(it);
    tell(QtWarningMsg, QStringLiteral("%1: Log file written again: %2; %3 %4 were not written")
                           .arg(who, path)
                           .arg(lost)
                           .arg(items));
}

void LogWriteFailures::sayStillFailing()
{
    // Copied and cleared before anything is said, so a Say that calls back into this object cannot
    // change the map being walked.
    const QHash<QString, quint64> left = counts;
    counts.clear();
    for (auto it = left.cbegin(); it != left.cend(); ++it)
        tell(QtWarningMsg, QStringLiteral("%1: Log file not written to the end: %2; %3 %4 were not written")
                               .arg(who, it.key())
                               .arg(it.value())
                               .arg(items));
}

void LogWriteFailures::tell(QtMsgType type, const QString &text)
{
    if (say)
        say(type, text);
    else
        sayThroughMessages(type, text);
}

void LogWriteFailures::sayThroughMessages(QtMsgType type, const QString &text)
{
    if (type == QtCriticalMsg)
        qCritical().noquote() << text;
    else
        qWarning().noquote() << text;
}

LogWriteFailures::Say LogWriteFailures::sayAnd(std::function<void(const QString &text)> also)
{
    return [also = std::move(also)](QtMsgType type, const QString &text) {
        sayThroughMessages(type, text);
        also(text);
    };
}
