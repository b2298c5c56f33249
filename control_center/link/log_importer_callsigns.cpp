// The log importer's callsign scan and the import of the chosen callsigns.
#include "log_importer.h"

#include "operator_dialogs.h"
#include "regular_log_reader.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>

bool LogImporter::refusedWhileScanning()
{
    if (!m_scan)
        return false;
    const QString text = QObject::tr(
        "A callsign scan is still reading its logs: try again when its choice of callsigns is shown.");
    if (m_dialogs)
        m_dialogs->warning(QObject::tr("Error"), text);
    else
        qWarning().noquote() << text;
    return true;
}

void LogImporter::openLogCallsign()
{
    if (refusedWhileScanning())
        return;
    const QStringList names = m_dialogs->openFileNames(QObject::tr("Open log by callsign"), QString(),
                                                       QStringLiteral("Zelmont CSV(*.csv);;"));
    startCallsignScan(names);
}

bool LogImporter::startCallsignScan(const QStringList &names)
{
    if (refusedWhileScanning())
        return false;
    // A scan that was not accepted leaves nothing for the next one.
    m_callsignFiles.clear();
    m_callsignScanStopped = false;
    m_scan = std::make_unique<CallsignScan>();
    m_scan->names = names;
    // Reading starts in the event loop, as an import does: a log of a gigabyte takes seconds.
    m_scanSlice.start();
    return true;
}

void LogImporter::runScanSlice()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < SliceMs) {
        if (!m_scan->file && !scanNextFile())
            return;
        if (m_scan->file->atEnd())
            m_scan->file.reset();
        else
            scanLine();
    }
    m_scanSlice.start();
}

// Opens the next file of the scan. False when the scan has ended: all files read, or a refused
// one (own log, not readable, not a log) stopped it.
bool LogImporter::scanNextFile()
{
    while (m_scan->next < m_scan->names.size()) {
        const QString name = m_scan->names.at(m_scan->next++);
        if (name.isEmpty() || m_callsignFiles.contains(name))
            continue;
        auto file = std::make_unique<QFile>();
        if (!openChecked(name, *file)) {
            endScan(false);
            return false;
        }
        if (!name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
            reportInvalid(name);
            continue;
        }
        if (!checkHeader(*file, name)) {
            endScan(false);
            return false;
        }
        m_callsignFiles << name;
        m_scan->file = std::move(file);
        return true;
    }
    endScan(true);
    return false;
}

void LogImporter::scanLine()
{
    // The stamp column: between the first and the second ';', or to the end of the line.
    const QByteArray line = RegularLogReader::readLine(*m_scan->file);
    const int first = line.indexOf(';');
    if (first < 0)
        return;
    const int second = line.indexOf(';', first + 1);
    const QString stamp =
        QString::fromUtf8(second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1));
    if (!stamp.isEmpty() && !RegularLogReader::isStampNumber(stamp) && !m_scan->seen.contains(stamp)) {
        m_scan->seen.insert(stamp);
        m_scan->found << stamp;
    }
}

void LogImporter::endScan(bool complete)
{
    const std::unique_ptr<CallsignScan> scan = std::move(m_scan);
    m_callsignScanStopped = !complete;
    if (!complete || m_callsignFiles.isEmpty())
        return;
    QStringList found = scan->found;
    // The table lists the latest found first.
    std::reverse(found.begin(), found.end());
    emit callsignScanFinished(found);
}

void LogImporter::importCallsigns(const QStringList &chosen)
{
    if (refusedWhileScanning())
        return;
    const QSet<QString> callsigns(chosen.cbegin(), chosen.cend());
    QList<Job> jobs;
    for (const QString &name : std::exchange(m_callsignFiles, {}))
        jobs << Job{name, true, callsigns, 0};
    queue(jobs);
}
