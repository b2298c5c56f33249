#include "log_importer.h"

#include "operator_dialogs.h"
#include "regular_log_format.h"
#include "regular_log_reader.h"
#include "satnogs_log_reader.h"
#include "telbus_log.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

LogImporter::LogImporter(OperatorDialogs *dialogs, LogImportSink sink)
    : m_dialogs(dialogs), m_sink(std::move(sink))
{
}

bool LogImporter::writeLog(const TelbusTableModel &history, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << QObject::tr("Failed to open file to save log: %1").arg(path);
        return false;
    }
    for (int row = 0; row < history.count(); ++row) {
        const TelbusTableRecord *rec = history.recordAtRow(row);
        if (!rec)
            continue;
        if (row == 0)
            file.write((RegularLogFormat::header() + QLatin1Char('\n')).toUtf8());
        // The status word and the callsign go where the import reads them back.
        const quint64 stamp = rec->packetHeader.stampId;
        const QString stampText =
            rec->callsign.isEmpty() ? (stamp ? QString::number(stamp) : QString()) : rec->callsign;
        const QString line = RegularLogFormat::line(
            rec->created.isValid() ? rec->created : QDateTime::currentDateTimeUtc(), stampText,
            rec->direction, rec->msg, rec->data, RegularLogFormat::statusWord(rec->direction, rec->status));
        file.write((line + QLatin1Char('\n')).toUtf8());
    }
    if (!file.commit()) {
        qWarning().noquote() << QObject::tr("Failed to open file to save log: %1").arg(path);
        return false;
    }
    return true;
}

void LogImporter::saveLog(const TelbusTableModel &history)
{
    const QString name =
        m_dialogs->saveFileName(QObject::tr("Save log as"), QString(), QStringLiteral("*.csv"));
    if (!name.isEmpty())
        writeLog(history, name);
}

bool LogImporter::isOwnLog(const QString &name) const
{
    if (m_ownLog.isEmpty())
        return false;
    const QFileInfo own(m_ownLog);
    const QFileInfo chosen(name);
    const QString a = own.exists() ? own.canonicalFilePath() : own.absoluteFilePath();
    const QString b = chosen.exists() ? chosen.canonicalFilePath() : chosen.absoluteFilePath();
    return a == b;
}

bool LogImporter::openChecked(const QString &name, QFile &file)
{
    if (isOwnLog(name)) {
        m_dialogs->warning(QObject::tr("Error"),
                           QObject::tr("You are trying to open log file from current session!"));
        return false;
    }
    file.setFileName(name);
    if (!file.open(QIODevice::ReadOnly)) {
        m_dialogs->warning(QObject::tr("Error"),
                           QObject::tr("Failed to open %1\n%2").arg(name, file.errorString()));
        return false;
    }
    return true;
}

void LogImporter::reportInvalid(const QString &name)
{
    qCritical().noquote() << QObject::tr("Failed to open log file: invalid format.") << name;
    m_dialogs->warning(QObject::tr("Open log"),
                       QObject::tr("Failed to open log file: invalid format.") + QLatin1Char('\n') + name);
}

bool LogImporter::checkHeader(QFile &file, const QString &name)
{
    if (RegularLogReader::headerMatches(RegularLogReader::readLine(file)))
        return true;
    reportInvalid(name);
    return false;
}

int LogImporter::handOver(const std::function<int(const LogImportSink &)> &read)
{
    int count = 0;
    const LogImportSink counting = [&](const LogImportMessage &m) {
        ++count;
        if (m_sink)
            m_sink(m);
    };
    // Paused only while messages are handed over: no box is open meanwhile.
    const bool recording = m_log && m_log->isRecording();
    if (m_log)
        m_log->setRecording(false);
    read(counting);
    if (m_log)
        m_log->setRecording(recording);
    return count;
}

int LogImporter::openLog()
{
    const QStringList names = m_dialogs->openFileNames(
        QObject::tr("Open log"), QString(), QStringLiteral("Zelmont CSV(*.csv);;SatNOGS CSV(*.satnogs.csv)"));
    return importFiles(names);
}

int LogImporter::importFiles(const QStringList &names)
{
    int total = 0;
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        QFile file;
        if (!openChecked(name, file))
            continue;
        if (name.endsWith(QLatin1String(".satnogs.csv"))) {
            int lines = 0;
            const int count = handOver([&](const LogImportSink &sink) {
                lines = SatnogsLogReader::read(file, sink);
                return lines;
            });
            if (lines == 0 && file.size() > 0)
                reportInvalid(name);
            total += count;
        } else if (name.endsWith(QLatin1String(".csv"))) {
            if (!checkHeader(file, name))
                continue;
            total +=
                handOver([&](const LogImportSink &sink) { return RegularLogReader::readLines(file, sink); });
        } else {
            reportInvalid(name);
        }
    }
    return total;
}

QStringList LogImporter::openLogCallsign()
{
    const QStringList names = m_dialogs->openFileNames(QObject::tr("Open log by callsign"), QString(),
                                                       QStringLiteral("Zelmont CSV(*.csv);;"));
    return scanCallsigns(names);
}

QStringList LogImporter::scanCallsigns(const QStringList &names)
{
    m_callsignFiles.clear();
    QStringList found; // in order of discovery
    QSet<QString> seen;
    for (const QString &name : names) {
        if (name.isEmpty() || m_callsignFiles.contains(name))
            continue;
        QFile file;
        if (!openChecked(name, file))
            continue;
        if (!name.endsWith(QLatin1String(".csv"))) {
            reportInvalid(name);
            continue;
        }
        if (!checkHeader(file, name))
            continue;
        m_callsignFiles << name;
        while (!file.atEnd()) {
            const QList<QByteArray> f = RegularLogReader::readLine(file).split(';');
            if (f.size() < 2)
                continue;
            const QString stamp = QString::fromUtf8(f[1]);
            if (!stamp.isEmpty() && !RegularLogReader::isStampNumber(stamp) && !seen.contains(stamp)) {
                seen.insert(stamp);
                found << stamp;
            }
        }
    }
    // The table lists the latest found first.
    std::reverse(found.begin(), found.end());
    return found;
}

int LogImporter::importCallsigns(const QStringList &chosen)
{
    const QStringList files = m_callsignFiles;
    m_callsignFiles.clear();
    const QSet<QString> chosenSet(chosen.cbegin(), chosen.cend());
    int total = 0;
    for (const QString &name : files) {
        QFile file;
        if (!openChecked(name, file) || !checkHeader(file, name))
            continue;
        total += handOver([&](const LogImportSink &sink) {
            return RegularLogReader::readLines(file, [&](const LogImportMessage &m) {
                if (m.callsign.isEmpty() || chosenSet.contains(m.callsign))
                    sink(m);
            });
        });
    }
    return total;
}
