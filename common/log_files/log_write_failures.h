#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <functional>

// A log's writes that fail (a full disk, a file-size limit): each file's failure is said once, with
// why, until a write to it succeeds again, which is then said with the count of records not
// written meanwhile; a line per failed write would fill the error log instead. What is still
// failing when the log ends is said with its count (sayStillFailing). Lines begin with `who`
// ("TelbusLog") and count `items` ("lines"); the owner passes each path as it is to be shown. One
// thread (the log's).
class LogWriteFailures
{
public:
    // Says one line; by default through qCritical (the failure) and qWarning (the counts).
    using Say = std::function<void(QtMsgType type, const QString &text)>;

    explicit LogWriteFailures(const QString &who, const QString &items = QStringLiteral("lines"))
        : who(who), items(items)
    {
    }

    // In place of the message functions: for a log that the message handler itself writes (its
    // lines would come back to it), or one that also tells the operator in a window (sayAnd).
    void setSay(Say say) { this->say = std::move(say); }
    // The message functions, then `also` with the same text.
    static Say sayAnd(std::function<void(const QString &text)> also);

    // `records` were not written (a log that writes lines in batches loses several at once); 0 for
    // a line about the log itself, which says the failure but is no record of it.
    void failed(const QString &path, const QString &why, quint64 records = 1);
    void succeeded(const QString &path)
    {
        if (!counts.isEmpty())
            sayWrittenAgain(path);
    }
    void sayStillFailing();

private:
    void sayWrittenAgain(const QString &path);
    void tell(QtMsgType type, const QString &text);
    static void sayThroughMessages(QtMsgType type, const QString &text);

    QString who;
    QString items;
    Say say;
    QHash<QString, quint64> counts; // per failing path, the records not written
};
