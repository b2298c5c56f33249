#include "log_importer.h"

#include "completed_save_name.h"
#include "file_ending.h"
#include "file_fault.h"
#include "operator_dialogs.h"
#include "outcome_pairing.h"
#include "outside_text.h"
#include "regular_log_format.h"
#include "regular_log_reader.h"
#include "satnogs_log_reader.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

LogImporter::LogImporter(OperatorDialogs *dialogs, LogImportSink sink, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_sink(std::move(sink))
{
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &LogImporter::runSlice);
    m_scanSlice.setSingleShot(true);
    m_scanSlice.setInterval(0);
    connect(&m_scanSlice, &QTimer::timeout, this, &LogImporter::runScanSlice);
}

LogImporter::~LogImporter() = default;

bool LogImporter::writeLog(const TelbusTableModel &history, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote()
            << QObject::tr("Failed to open file to save log: %1").arg(OutsideText::escaped(path));
        return false;
    }
    for (int row = 0; row < history.count(); ++row) {
        const TelbusTableRecord *rec = history.recordAtRow(row);
        if (!rec)
            continue;
        if (row == 0)
            file.write((RegularLogFormat::header() + QLatin1Char('\n')).toUtf8());
        // The status word and the callsign go where the import reads them back. A command's row
        // that is neither sent nor refused ("Sending" and the like) gets a word of its own status
        // rather than the "ERR" of the record's own log line, or the empty word of the message
        // log: written empty, it could not be told from the message log's hand-out line, and the
        // import paired it with the next row of the same command (the History read back lost a
        // row, and another took its time and outcome); written "ERR", it read back as refused.
        const quint64 stamp = rec->packetHeader.stampId;
        const QString stampText =
            rec->callsign.isEmpty() ? (stamp ? QString::number(stamp) : QString()) : rec->callsign;
        const QString line =
            RegularLogFormat::line(rec->created.isValid() ? rec->created : QDateTime::currentDateTimeUtc(),
                                   stampText, rec->direction, rec->msg, rec->data,
                                   RegularLogFormat::savedStatusWord(rec->direction, rec->status));
        file.write((line + QLatin1Char('\n')).toUtf8());
    }
    if (!file.commit()) {
        qWarning().noquote()
            << QObject::tr("Failed to open file to save log: %1").arg(OutsideText::escaped(path));
        return false;
    }
    return true;
}

void LogImporter::saveLog(const TelbusTableModel &history)
{
    const QString title = QObject::tr("Save log as");
    const QString ending = QStringLiteral(".csv");
    const QString chosen = m_dialogs->saveFileName(title, QString(), QStringLiteral("*.csv"));
    const QString name =
        CompletedSaveName::confirmed(*m_dialogs, title, chosen, FileEnding::ensure(chosen, ending), {ending});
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

// The line a box becomes is written whole (FileFault::marked()); no mark is held over the box,
// so lines raised in its event loop keep their limit.
bool LogImporter::openChecked(const QString &name, QFile &file)
{
    if (isOwnLog(name)) {
        m_dialogs->warning(QObject::tr("Error"),
                           QObject::tr("You are trying to open log file from current session!"),
                           FileFault::marked());
        return false;
    }
    file.setFileName(name);
    if (!file.open(QIODevice::ReadOnly)) {
        m_dialogs->warning(
            QObject::tr("Error"),
            QObject::tr("Failed to open %1\n%2").arg(OutsideText::escaped(name), file.errorString()),
            FileFault::marked());
        return false;
    }
    return true;
}

void LogImporter::reportInvalid(const QString &name)
{
    // A line end in the name would split the entry in the Output dock, the error log and the console.
    const QString shown = OutsideText::escaped(name);
    FileFault::critical(QObject::tr("Failed to open log file: invalid format.") + QLatin1Char(' ') + shown);
    m_dialogs->warning(QObject::tr("Open log"),
                       QObject::tr("Failed to open log file: invalid format.") + QLatin1Char('\n') + shown,
                       FileFault::marked());
}

// The file may be sound: only its name says nothing about which reader takes it.
void LogImporter::reportUnknownEnding(const QString &name)
{
    const QString text = QObject::tr("Open log reads files ending in .csv (regular log) or .satnogs.csv "
                                     "(radio frame log); %1 ends in neither.")
                             .arg(OutsideText::escaped(name));
    FileFault::critical(text);
    m_dialogs->warning(QObject::tr("Open log"), text, FileFault::marked());
}

bool LogImporter::checkHeader(QFile &file, const QString &name)
{
    if (RegularLogReader::headerMatches(RegularLogReader::readLine(file)))
        return true;
    reportInvalid(name);
    return false;
}

void LogImporter::openLog()
{
    if (refusedWhileScanning())
        return;
    const QStringList names = m_dialogs->openFileNames(
        QObject::tr("Open log"), QString(), QStringLiteral("Zelmont CSV(*.csv);;SatNOGS CSV(*.satnogs.csv)"));
    importFiles(names);
}

void LogImporter::importFiles(const QStringList &names)
{
    if (refusedWhileScanning())
        return;
    QList<Job> jobs;
    for (const QString &name : names)
        if (!name.isEmpty())
            jobs << Job{name, false, {}, 0};
    queue(jobs);
}

void LogImporter::queue(QList<Job> jobs)
{
    const int batch = ++m_lastBatch;
    if (jobs.isEmpty()) {
        emit importFinished(0);
        return;
    }
    for (Job &job : jobs)
        job.batch = batch;
    m_jobs << jobs;
    // A slice under way (a box of it may be open) takes the new files when it gets to them.
    if (!m_inSlice)
        m_slice.start();
}

void LogImporter::handOver(const LogImportMessage &m)
{
    ++m_handedOver;
    if (m_sink)
        m_sink(m);
}

void LogImporter::runSlice()
{
    m_inSlice = true;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < SliceMs) {
        if (!m_file && !openNext()) {
            m_inSlice = false;
            return;
        }
        if (m_file->atEnd())
            closeFile();
        else
            readLine();
    }
    m_inSlice = false;
    m_slice.start();
}

// Takes the next job whose file can be read, reporting those that cannot. False when none is left.
bool LogImporter::openNext()
{
    while (!m_jobs.isEmpty()) {
        const Job job = m_jobs.takeFirst();
        if (job.batch != m_current.batch)
            m_handedOver = 0;
        m_current = job;
        auto file = std::make_unique<QFile>();
        bool usable = openChecked(job.name, *file);
        // The ending picks the reader; a file saved as "x.CSV" is a log like "x.csv".
        if (usable && !job.byCallsign &&
            job.name.endsWith(QLatin1String(".satnogs.csv"), Qt::CaseInsensitive)) {
            m_reader = Reader::Satnogs;
        } else if (usable &&
                   (job.byCallsign || job.name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))) {
            m_reader = Reader::Regular;
            usable = checkHeader(*file, job.name);
        } else if (usable) {
            reportUnknownEnding(job.name);
            usable = false;
        }
        if (usable) {
            m_file = std::move(file);
            m_pairing.reset();
            if (m_reader == Reader::Regular)
                m_pairing =
                    std::make_unique<OutcomePairing>([this](const LogImportMessage &m) { handOver(m); });
            m_stamp = 1;
            m_linesRead = 0;
            return true;
        }
        // A box may have let another import queue behind this one.
        if (m_jobs.isEmpty() || m_jobs.first().batch != job.batch)
            emit importFinished(m_handedOver);
    }
    return false;
}

void LogImporter::readLine()
{
    const QByteArray line = RegularLogReader::readLine(*m_file);
    if (m_reader == Reader::Satnogs) {
        if (SatnogsLogReader::parseLine(line, &m_stamp, [this](const LogImportMessage &m) { handOver(m); }))
            ++m_linesRead;
        return;
    }
    LogImportMessage m;
    QString status;
    if (!RegularLogReader::parseLine(line, &m, &status))
        return;
    ++m_linesRead;
    const QSet<QString> &chosen = m_current.chosen;
    if (!m_current.byCallsign || m.callsign.isEmpty() || chosen.contains(m.callsign))
        m_pairing->add(m, status);
}

void LogImporter::closeFile()
{
    const bool empty = m_file->size() == 0;
    m_file.reset();
    if (m_pairing)
        m_pairing->finish();
    m_pairing.reset();
    // A regular log named as a radio frame log is reported, not silently taken as empty.
    if (m_reader == Reader::Satnogs && m_linesRead == 0 && !empty)
        reportInvalid(m_current.name);
    if (m_jobs.isEmpty() || m_jobs.first().batch != m_current.batch)
        emit importFinished(m_handedOver);
}
