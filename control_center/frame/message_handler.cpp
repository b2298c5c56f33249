#include "message_handler.h"

#include "log_file_access.h"
#include "outside_text.h"
#include "scroll_message_dlg.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

struct HandlerState
{
    QMutex mutex;
    bool installed = false;
    QtMessageHandler previous = nullptr;
    QFile logFile;         // opened by descriptor: logPath is where it is
    QString logPath;       // empty: no error log
    QByteArray startLine;  // written again when the file is made again
    bool fileGone = false; // closed for being deleted; made again when the disk allows
    bool recreateFailureSaid = false;
    // Keeps the file off a full disk; present while there is an error log.
    std::unique_ptr<LogDiskGuard> guard;
    std::optional<LogDiskGuard::Settings> guardSettings; // none: the file system's own rule
    // The once-a-second look at the file, on the thread that opened it.
    std::unique_ptr<QTimer> fileCheck;
    QPointer<ScrollMessageDlg> window;
    // Lives on the GUI thread; messages of other threads are queued to it.
    QObject *relay = nullptr;
};

HandlerState &state()
{
    static HandlerState s;
    return s;
}

// A warning raised while a message is being shown (by the window itself, say) must not recurse.
thread_local bool t_inHandler = false;
// The error log's own stop and resume lines go through the handler again; they are written to
// the file whatever the disk (the stop line is its last entry before the gap) and never counted.
thread_local bool t_raisingNotice = false;

void showOnGuiThread(const QString &line, int type)
{
    ScrollMessageDlg *window = nullptr;
    {
        QMutexLocker lock(&state().mutex);
        window = state().window.data();
    }
    if (window)
        window->appendMessage(line, type);
}

// Under the state's lock. The open file's descriptor, where the free space is looked at.
int fileHandle(const HandlerState &s)
{
    return s.logFile.isOpen() ? s.logFile.handle() : -1;
}

// Under the state's lock.
void makeGuard(HandlerState &s)
{
    const QString folder = QFileInfo(s.logPath).path();
    s.guard = s.guardSettings
                  ? std::make_unique<LogDiskGuard>(folder, *s.guardSettings, LogDiskGuard::Log::Error)
                  : std::make_unique<LogDiskGuard>(folder, LogDiskGuard::Log::Error);
    // Raised here, they would be messages inside the handler: the caller raises them afterwards.
    s.guard->setDeferNotices(true);
}

// Under the state's lock.
void writeToFile(HandlerState &s, const QByteArray &bytes)
{
    s.logFile.write(bytes);
    s.logFile.flush();
    s.guard->wrote(bytes.size());
}

} // namespace

void MessageHandler::install(ScrollMessageDlg *window)
{
    HandlerState &s = state();
    {
        QMutexLocker lock(&s.mutex);
        if (s.installed) {
            s.window = window;
            return;
        }
        s.window = window;
        if (!s.relay)
            s.relay = new QObject;
        s.installed = true;
    }
    s.previous = qInstallMessageHandler(messageHandler);
}

void MessageHandler::uninstall()
{
    HandlerState &s = state();
    QObject *relay = nullptr;
    {
        QMutexLocker lock(&s.mutex);
        if (!s.installed)
            return;
        s.installed = false;
        s.window = nullptr;
        relay = s.relay;
        s.relay = nullptr;
    }
    qInstallMessageHandler(s.previous);
    s.previous = nullptr;
    delete relay; // drops messages still queued to it
    closeErrorLog();
    QMutexLocker lock(&s.mutex);
    s.guardSettings.reset();
}

bool MessageHandler::isInstalled()
{
    QMutexLocker lock(&state().mutex);
    return state().installed;
}

void MessageHandler::setWindow(ScrollMessageDlg *window)
{
    QMutexLocker lock(&state().mutex);
    state().window = window;
}

void MessageHandler::detachWindow(ScrollMessageDlg *window)
{
    QMutexLocker lock(&state().mutex);
    if (state().window == window)
        state().window = nullptr;
}

bool MessageHandler::openErrorLog(const QString &path)
{
    closeErrorLog();
    if (path.isEmpty())
        return false;
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    // On a first run in a fresh folder nothing else has made the log's folder yet.
    if (!LogFileAccess::openForAppend(s.logFile, path).isEmpty())
        return false;
    s.logPath = path;
    s.startLine = QStringLiteral("Application started at %1\n")
                      .arg(QDateTime::currentDateTimeUtc().toString(Qt::TextDate))
                      .toUtf8();
    makeGuard(s);
    writeToFile(s, s.startLine);
    if (QCoreApplication::instance()) {
        s.fileCheck = std::make_unique<QTimer>();
        QObject::connect(s.fileCheck.get(), &QTimer::timeout, &MessageHandler::checkFile);
        s.fileCheck->start(LogDiskGuard::CheckIntervalMs);
    }
    return true;
}

void MessageHandler::closeErrorLog()
{
    HandlerState &s = state();
    std::unique_ptr<QTimer> fileCheck;
    {
        QMutexLocker lock(&s.mutex);
        fileCheck = std::move(s.fileCheck);
        if (s.logFile.isOpen()) {
            s.logFile.flush();
            s.logFile.close();
        }
        s.logPath.clear();
        s.fileGone = false;
        s.recreateFailureSaid = false;
        s.guard.reset();
    }
}

bool MessageHandler::hasErrorLog()
{
    QMutexLocker lock(&state().mutex);
    return !state().logPath.isEmpty();
}

void MessageHandler::setDiskGuard(const LogDiskGuard::Settings &settings)
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    s.guardSettings = settings;
    if (!s.logPath.isEmpty())
        makeGuard(s);
}

void MessageHandler::checkFile()
{
    HandlerState &s = state();
    QList<LogDiskGuard::Notice> notices;
    QString recreated;
    QString failure;
    {
        QMutexLocker lock(&s.mutex);
        if (!s.guard)
            return;
        // A deleted file would hold its space until the program ends, and take every entry with it.
        if (s.logFile.isOpen() && LogFileAccess::goneFromItsPath(s.logFile, s.logPath)) {
            s.logFile.close();
            s.fileGone = true;
        }
        // Looked at also with no message coming, so that a stop or resume is told.
        const bool writable = s.guard->writable(DiskSpaceWatch::monotonicMs(), 0, fileHandle(s));
        if (s.fileGone && writable) {
            const QString why = LogFileAccess::openForAppend(s.logFile, s.logPath);
            if (why.isEmpty()) {
                s.fileGone = false;
                s.recreateFailureSaid = false;
                writeToFile(s, s.startLine);
                recreated = s.logPath;
            } else if (!s.recreateFailureSaid) {
                s.recreateFailureSaid = true;
                failure = OutsideText::escaped(s.logPath) + QStringLiteral(": ") + why;
            }
        }
        notices = s.guard->takeNotices();
    }
    // The line that says so follows the start line; a resume told now comes after it.
    if (!recreated.isEmpty())
        qWarning().noquote() << QStringLiteral("Error log re-created: %1 had been deleted")
                                    .arg(OutsideText::escaped(recreated));
    if (!failure.isEmpty())
        qCritical().noquote() << QStringLiteral("Error log cannot be re-created: %1").arg(failure);
    raiseNotices(notices);
}

void MessageHandler::raiseNotices(const QList<LogDiskGuard::Notice> &notices)
{
    // Called directly, not through qCritical: Qt sends a message raised inside a handler to
    // standard error only, and these must reach the window and the file.
    for (const LogDiskGuard::Notice &notice : notices) {
        t_raisingNotice = true;
        handle(notice.first, QMessageLogContext(), notice.second);
        t_raisingNotice = false;
    }
}

QString MessageHandler::formatLine(QtMsgType type, const QString &text, const QTime &utcTime)
{
    QString line = utcTime.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(": ");
    switch (type) {
    case QtDebugMsg:
        line += QCoreApplication::translate("MainWindow", "DEBUG: ");
        break;
    case QtWarningMsg:
        line += QCoreApplication::translate("MainWindow", "WARNING: ");
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        line += QCoreApplication::translate("MainWindow", "ERROR: ");
        break;
    default:
        break;
    }
    line += text;
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    return line;
}

void MessageHandler::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    HandlerState &s = state();
    QtMessageHandler previous = s.previous;
    if (t_inHandler) {
        if (previous)
            previous(type, context, text);
        return;
    }

    // Outside text that was not escaped where it was quoted must still not rewrite the log or
    // drive a terminal: controls other than the message's own line ends and tabs are written
    // escaped. The console gets the same, not the raw message.
    const QString clean = OutsideText::escapedKeepingLines(text);
    const QString line = formatLine(type, clean, QDateTime::currentDateTimeUtc().time());
    const QByteArray entry = (line + QLatin1Char('\n')).toUtf8();
    // The disk first: a stop or resume line goes before the entry that finds the disk changed.
    if (!t_raisingNotice) {
        QList<LogDiskGuard::Notice> notices;
        {
            QMutexLocker lock(&s.mutex);
            if (s.guard) {
                s.guard->writable(DiskSpaceWatch::monotonicMs(), entry.size(), fileHandle(s));
                notices = s.guard->takeNotices();
            }
        }
        raiseNotices(notices);
    }
    t_inHandler = true;
    const QCoreApplication *app = QCoreApplication::instance();
    const bool onGuiThread = !app || QThread::currentThread() == app->thread();
    {
        QMutexLocker lock(&s.mutex);
        if (s.logFile.isOpen()) {
            // A fatal entry is written whatever the disk: the program ends with it. So is the
            // stop line, the last entry before the gap (the floor leaves room for it).
            if (t_raisingNotice || !s.guard->isStopped() || type == QtFatalMsg)
                writeToFile(s, entry);
            else
                s.guard->lineLost();
        } else if (s.fileGone && !t_raisingNotice && s.guard->isStopped()) {
            s.guard->lineLost(); // until the file is made again, when the disk allows
        }
        if (!onGuiThread && s.relay && s.window) {
            const int t = int(type);
            QMetaObject::invokeMethod(
                s.relay, [line, t] { showOnGuiThread(line, t); }, Qt::QueuedConnection);
        }
    }
    if (onGuiThread)
        showOnGuiThread(line, int(type));

    t_inHandler = false;
    if (previous)
        previous(type, context, clean);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    MessageHandler::handle(type, context, text);
}
