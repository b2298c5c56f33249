#include "telbus_log.h"

#include "completed_save_name.h"
#include "file_ending.h"
#include "log_file_access.h"
#include "log_tool_bar.h"
#include "operator_dialogs.h"
#include "outside_text.h"
#include "regular_log_format.h"
#include "telbus_table_record.h"
#include "tool_bar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QToolButton>

namespace {
constexpr int MaxPendingSent = 4096;
const char *const NameTimeFormat = "_yyyy-MM-dd_hh-mm-ss";
} // namespace

TelbusLog::TelbusLog(TreeModel *tree, const QString &logFolder, bool structured, int writerMode,
                     QObject *parent)
    : TelbusLog(tree, logFolder, structured, writerMode, {}, parent)
{
}

TelbusLog::TelbusLog(TreeModel *tree, const QString &logFolder, bool structured, int writerMode,
                     std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent), m_tree(tree), m_structured(structured), m_structuredWriter(tree),
      m_converter(&m_structuredWriter)
{
    if (writerMode != 0)
        qWarning().noquote()
            << tr("TelbusLog: writer mode %1 is not kept; lines are written directly").arg(writerMode);
    setClock(std::move(clock));
    const QString stamp = now().toString(QLatin1String(NameTimeFormat));
    m_folder = logFolder.isEmpty() ? QStringLiteral("logs/history_log") + stamp : logFolder;
    // "logs/" in the configuration makes no "logs//" in the file names.
    m_folder = QDir::toNativeSeparators(QDir::cleanPath(m_folder));
    // What stands in the way is said at the first line written.
    LogFileAccess::makeFolder(m_folder);
    m_structuredWriter.setFolder(m_folder);
    m_guard = makeGuard(m_folder);

    m_bar = std::make_unique<LogToolBar>(m_structured);
    m_toolBar = m_bar->toolBar;
    connect(m_bar->startStopButton, &QToolButton::released, this, &TelbusLog::slotStartStopLog);
    connect(m_bar->structuredCheckBox, &QCheckBox::stateChanged, this, &TelbusLog::slotOnCheckbox);
    connect(m_bar->convertButton, &QToolButton::released, this, &TelbusLog::startLogsConverter);
    connect(m_bar->fileAction, &QAction::triggered, this, &TelbusLog::logFileDialog);
    connect(m_bar->saveAsAction, &QAction::triggered, this, &TelbusLog::slotLogSaveAs);
    connect(m_bar->copyLinkAction, &QAction::triggered, this, &TelbusLog::slotCopyLink);

    m_regularPath =
        m_folder + QDir::separator() + QStringLiteral("HistoryLog") + stamp + QStringLiteral(".csv");
    emit current_regular_history_log_file_changed(m_regularPath);
    setRecording(true);

    m_fileCheck.setInterval(LogDiskGuard::CheckIntervalMs);
    connect(&m_fileCheck, &QTimer::timeout, this, &TelbusLog::checkFiles);
    m_fileCheck.start();
}

TelbusLog::~TelbusLog()
{
    // The main window may own the tool bar by now and have deleted it already.
    delete m_toolBar.data();
    m_file.close();
    // What the log left out and never said, said before the error log closes.
    m_guard->sayStillStopped();
    m_writeFailures.sayStillFailing();
}

ToolBar *TelbusLog::toolBar() const
{
    return m_toolBar.data();
}

void TelbusLog::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    m_structuredWriter.setClock(m_clock);
}

QDateTime TelbusLog::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void TelbusLog::setRecording(bool on)
{
    m_recording = on;
    if (m_toolBar)
        m_bar->showRecording(on);
}

std::unique_ptr<LogDiskGuard> TelbusLog::makeGuard(const QString &folder) const
{
    if (m_guardSettings)
        return std::make_unique<LogDiskGuard>(folder, *m_guardSettings, LogDiskGuard::Log::Message);
    return std::make_unique<LogDiskGuard>(folder, LogDiskGuard::Log::Message);
}

void TelbusLog::setDiskGuard(const LogDiskGuard::Settings &settings)
{
    m_guardSettings = settings;
    // One watch for both: their bytes go to one file system.
    if (!m_guardSettings->shared)
        m_guardSettings->shared = std::make_shared<DiskSpaceWatch>(m_folder, settings);
    m_guard = makeGuard(QFileInfo(m_regularPath).path());
    m_structuredWriter.setDiskGuard(*m_guardSettings);
}

QString TelbusLog::openRegularFile()
{
    if (m_opening == Opening::New) {
        const qint64 nowMs = DiskSpaceWatch::monotonicMs();
        if (!m_newFailure.isEmpty() && nowMs - m_newFailedAtMs < LogDiskGuard::CheckIntervalMs)
            return m_newFailure;
        const QString folderWhy = LogFileAccess::makeFolder(QFileInfo(m_regularPath).path());
        const LogFileAccess::NewFiles made = folderWhy.isEmpty()
                                                 ? LogFileAccess::createNew(m_file, m_regularPath)
                                                 : LogFileAccess::NewFiles{{}, {}, folderWhy};
        if (!made.ok()) {
            m_newFailedAtMs = nowMs;
            m_newFailure = made.failure;
            return made.failure;
        }
        m_opening = Opening::Append;
        if (made.paths.first() != m_regularPath) {
            qWarning().noquote() << QStringLiteral("Message log written to %1: %2")
                                        .arg(OutsideText::escaped(made.paths.first()),
                                             OutsideText::escaped(made.notFirst));
            m_refusedPaths.remove(m_regularPath);
            m_regularPath = made.paths.first();
            emit current_regular_history_log_file_changed(m_regularPath);
        }
        return QString();
    }
    const QString why = LogFileAccess::openForAppend(m_file, m_regularPath);
    if (!why.isEmpty())
        return why;
    if (m_opening == Opening::Truncate && !m_file.resize(0)) {
        const QString error = m_file.errorString();
        m_file.close();
        return error;
    }
    m_opening = Opening::Append;
    return QString();
}

void TelbusLog::writeRegularLine(const QString &line)
{
    const QByteArray lineBytes = (line + QLatin1Char('\n')).toUtf8();
    const qint64 nowMs = DiskSpaceWatch::monotonicMs();
    if (!m_guard->writable(nowMs, lineBytes.size(), m_file.isOpen() ? m_file.handle() : -1)) {
        m_guard->lineLost();
        return;
    }
    if (!m_file.isOpen()) {
        const QString why = openRegularFile();
        if (!why.isEmpty()) {
            // Once per path until it opens: a link standing there would say so for every message.
            if (!m_refusedPaths.contains(m_regularPath)) {
                m_refusedPaths.insert(m_regularPath);
                qCritical().noquote() << QStringLiteral("TelbusLog: Can't open log file: ") +
                                             OutsideText::escaped(m_regularPath) + QStringLiteral(" (") +
                                             why + QLatin1Char(')');
            }
            return;
        }
        m_refusedPaths.remove(m_regularPath);
    }
    // A file made again after a deletion, or cut back to nothing by a write that failed, gets its
    // header; one that another hand put at the path with lines in it does not: lines are only ever
    // appended to what stands there.
    const QByteArray bytes = m_file.size() == 0
                                 ? (RegularLogFormat::header() + QLatin1Char('\n')).toUtf8() + lineBytes
                                 : lineBytes;
    // Whole or not at all: the log import reads the file line by line.
    const QString why = LogFileAccess::appendWhole(m_file, bytes);
    const QString shown = OutsideText::escaped(m_regularPath);
    if (!why.isEmpty()) {
        m_writeFailures.failed(shown, why);
        return;
    }
    m_guard->wrote(bytes.size());
    m_writeFailures.succeeded(shown);
}

void TelbusLog::checkFiles()
{
    // A deleted file would hold its space until the program ends, and take every line with it.
    if (m_file.isOpen() && LogFileAccess::goneFromItsPath(m_file, m_regularPath))
        m_file.close();
    // With no lines coming the disk is still looked at, so that a stop or resume is told.
    const qint64 nowMs = DiskSpaceWatch::monotonicMs();
    if (m_recording || m_guard->isStopped())
        m_guard->writable(nowMs, 0, m_file.isOpen() ? m_file.handle() : -1);
    m_structuredWriter.lookAtDisk(nowMs, m_recording && m_structured);
}

void TelbusLog::rememberSent(const TelbusTableRecord &record)
{
    if (record.recordId == 0)
        return; // untagged: its echo comes back as another center's would
    if (!m_sent.contains(record.recordId))
        m_sentOrder.enqueue(record.recordId);
    m_sent.insert(record.recordId, Sent{record.msg, !record.packetDef.isNull()});
    while (m_sentOrder.size() > MaxPendingSent)
        m_sent.remove(m_sentOrder.dequeue());
}

TelbusLog::Sent TelbusLog::takeSent(uint tag, bool *found)
{
    // The order queue keeps the id until it ages out; a stale id there removes nothing.
    const auto it = m_sent.find(tag);
    *found = it != m_sent.end();
    if (!*found)
        return {};
    const Sent sent = it.value();
    m_sent.erase(it);
    return sent;
}

void TelbusLog::slotAddTelbusToRegularLog(QSharedPointer<TelbusTableRecord> templateRecord_ptr)
{
    if (!templateRecord_ptr)
        return;
    m_lastSent = templateRecord_ptr;
    rememberSent(*templateRecord_ptr);
    if (!m_recording || !templateRecord_ptr->packetDef)
        return;
    writeRegularLine(RegularLogFormat::sentLine(*templateRecord_ptr, now()));
}

void TelbusLog::slotAddTelbusToRegularLogRaw(telbus_message msg, QByteArray data, tgs_telbus_to_app_t tgdMsg,
                                             QString callsign)
{
    const bool ownEcho = tgdMsg.tag != 0;
    if (ownEcho) {
        bool found = false;
        const Sent sent = takeSent(tgdMsg.tag, &found);
        // A command without a packet description has no line at its hand-out: none at its echo.
        if (found && !sent.described)
            return;
        // An echo that reports a failure may come without the command's data.
        if (data.isEmpty() && sent.msg.dlen != 0 && sent.msg.msg_id == msg.msg_id) {
            msg = sent.msg;
            data = sent.msg.data;
        }
    }
    if (!m_recording)
        return;
    writeRegularLine(RegularLogFormat::rawLine(msg, data, tgdMsg, callsign, now()));
    if (ownEcho && m_structured && tgdMsg.dir == 1) {
        telbus_message m = msg;
        m.setData(data);
        const QDateTime time =
            tgdMsg.time_ms ? QDateTime::fromMSecsSinceEpoch(qint64(tgdMsg.time_ms), Qt::UTC) : now();
        m_structuredWriter.write(TelbusTableRecord::DIR_OUT, tgdMsg.status == 1, time, tgdMsg.stamp_id, m,
                                 StructuredLogWriter::Rule::AsReceived);
    }
}

void TelbusLog::slotAddTelbusToStructuredLog(QSharedPointer<TelbusTableRecord> templateRecord_ptr)
{
    if (!templateRecord_ptr || !m_structured || !m_recording)
        return;
    const TelbusTableRecord &rec = *templateRecord_ptr;
    if (!rec.live || !rec.packetDef || m_lastSent == templateRecord_ptr)
        return;
    if (rec.status == TelbusTableRecord::CREATED || rec.status == TelbusTableRecord::WAITSEND ||
        rec.status == TelbusTableRecord::WAITTX)
        return; // a command on its way: its echo carries its outcome
    m_structuredWriter.write(rec.direction, rec.status == TelbusTableRecord::SENTOK, rec.created,
                             rec.packetHeader.stampId, rec.msg, StructuredLogWriter::Rule::AsReceived);
}

void TelbusLog::slotStartStopLog()
{
    setRecording(!m_recording);
}

void TelbusLog::slotOnCheckbox(int state)
{
    m_structured = state == Qt::Checked;
}

void TelbusLog::setRegularLogPath(const QString &path)
{
    m_file.close();
    m_opening = Opening::Truncate;
    if (QFileInfo(path).path() != QFileInfo(m_regularPath).path())
        m_guard = makeGuard(QFileInfo(path).path());
    m_regularPath = path;
    emit current_regular_history_log_file_changed(m_regularPath);
}

void TelbusLog::logFileDialog()
{
    if (!m_dialogs)
        return;
    const QString title = tr("Save log");
    const QString ending = QStringLiteral(".csv");
    const QString chosen = m_dialogs->saveFileName(title, m_regularPath, tr("CSV(*.csv)"));
    const QString name =
        CompletedSaveName::confirmed(*m_dialogs, title, chosen, FileEnding::ensure(chosen, ending), {ending});
    if (!name.isEmpty())
        setRegularLogPath(name);
}

void TelbusLog::slotLogSaveAs()
{
    emit signalLogSaveAs();
}

void TelbusLog::slotCopyLink()
{
    QApplication::clipboard()->setText(QDir::toNativeSeparators(QFileInfo(m_regularPath).absoluteFilePath()));
}

int TelbusLog::startLogsConverter()
{
    if (!m_recording)
        return 0; // the lines stay for the next conversion
    return m_converter.convert(m_regularPath);
}
