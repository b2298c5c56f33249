#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

// A log's writes that fail (a full disk, a file-size limit): each file's failure is said once, with
// why, until a write to it succeeds again, which is then said with the count of records not
// written meanwhile; a line per failed write would fill the error log instead. What is still
// failing when the log ends is said with its count (sayStillFailing). Lines begin with `who`
// ("TelbusLog"); the owner passes each path as it is to be shown. One thread (the log's).
class LogWriteFailures
{
public:
    explicit LogWriteFailures(const QString &who) : who(who) {}

    // `records` were not written (a log that writes lines in batches loses several at once).
    void failed(const QString &path, const QString &why, quint64 records = 1);
    void succeeded(const QString &path)
    {
        if (!counts.isEmpty())
            sayWrittenAgain(path);
    }
    void sayStillFailing();

private:
    void sayWrittenAgain(const QString &path);

    QString who;
    QHash<QString, quint64> counts; // per failing path, the records not written
};
