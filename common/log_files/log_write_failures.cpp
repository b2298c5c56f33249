#include "log_write_failures.h"

#include <QDebug>

void LogWriteFailures::failed(const QString &path, const QString &why, quint64 records)
{
    const auto it = counts.find(path);
    if (it != counts.end()) {
        it.value() += records;
        return;
    }
    counts.insert(path, records);
    qCritical().noquote() << QStringLiteral("%1: Can't write log file: %2 (%3); its lines are counted until "
                                            "a write succeeds")
                                 .arg(who, path, why);
}

void LogWriteFailures::sayWrittenAgain(const QString &path)
{
    const auto it = counts.find(path);
    if (it == counts.end())
        return;
    const quint64 lost = it.value();
    counts.erase(it);
    qWarning().noquote() << QStringLiteral("%1: Log file written again: %2; %3 lines were not written")
                                .arg(who, path)
                                .arg(lost);
}

void LogWriteFailures::sayStillFailing()
{
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        qWarning().noquote() << QStringLiteral(
                                    "%1: Log file not written to the end: %2; %3 lines were not written")
                                    .arg(who, it.key())
                                    .arg(it.value());
    counts.clear();
}
