#include "message_handler.h"

#include "error_log_file.h"
#include "line_limiter.h"
#include "outside_text.h"
#include "scroll_message_dlg.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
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
    ErrorLogFile log;
    QByteArray startLine; // written again when the file is made again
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
    LineLimiter::watchWindows(QCoreApplication::instance());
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
    s.log.setGuardSettings(std::nullopt);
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

bool MessageHandler::openErrorLog(const QString &path, QString *why)
{
    closeErrorLog();
    if (path.isEmpty())
        return false;
    HandlerState &s = state();
    QList<LogDiskGuard::Notice> notices;
    {
        QMutexLocker lock(&s.mutex);
        // On a first run in a fresh folder nothing else has made the log's folder yet.
        if (!s.log.open(path, why))
            return false;
        s.startLine = QStringLiteral("Application started at %1\n")
                          .arg(QDateTime::currentDateTimeUtc().toString(Qt::TextDate))
                          .toUtf8();
        s.log.write(s.startLine, true);
        notices = s.log.takeNotices();
        if (QCoreApplication::instance()) {
            s.fileCheck = std::make_unique<QTimer>();
            QObject::connect(s.fileCheck.get(), &QTimer::timeout, &MessageHandler::checkFile);
            s.fileCheck->start(LogDiskGuard::CheckIntervalMs);
        }
    }
    raiseNotices(notices);
    return true;
}

void MessageHandler::closeErrorLog()
{
    HandlerState &s = state();
    std::unique_ptr<QTimer> fileCheck;
    QList<LogDiskGuard::Notice> notices;
    {
        QMutexLocker lock(&s.mutex);
        s.log.sayCountsAtTheEnd();
        notices = s.log.takeNotices();
    }
    // Its last entry, when the disk stops it still, or on the console and in the Output window
    // when its writes fail still: how many it left out.
    raiseNotices(notices);
    {
        QMutexLocker lock(&s.mutex);
        fileCheck = std::move(s.fileCheck);
        s.log.close();
    }
}

bool MessageHandler::hasErrorLog()
{
    QMutexLocker lock(&state().mutex);
    return state().log.isActive();
}

void MessageHandler::setDiskGuard(const LogDiskGuard::Settings &settings)
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    s.log.setGuardSettings(settings);
}

void MessageHandler::checkFile()
{
    HandlerState &s = state();
    QList<LogDiskGuard::Notice> notices;
    QString recreated;
    QString failure;
    {
        QMutexLocker lock(&s.mutex);
        const ErrorLogFile::Check check = s.log.checkFile();
        if (check.remade) {
            s.log.write(s.startLine, true);
            recreated = s.log.path();
        }
        if (!check.failure.isEmpty())
            failure = OutsideText::escaped(s.log.path()) + QStringLiteral(": ") + check.failure;
        notices = s.log.takeNotices();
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
    // The error log's stop and resume lines, and those of its failed writes. Called directly, not
    // through qCritical: Qt sends a message raised inside a handler to standard error only, and
    // these must reach the window and the console (and the file, when it takes them).
    for (const LogDiskGuard::Notice &notice : notices) {
        t_raisingNotice = true;
        const LineLimiter::Unlimited onceAStop;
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
    // Each place in the code writes a few hundred lines a minute at most, then a count.
    if (!LineLimiter::process().admit(type, context, text))
        return;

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
            s.log.lookAtDisk(entry.size());
            notices = s.log.takeNotices();
        }
        raiseNotices(notices);
    }
    t_inHandler = true;
    const QCoreApplication *app = QCoreApplication::instance();
    const bool onGuiThread = !app || QThread::currentThread() == app->thread();
    QList<LogDiskGuard::Notice> notices;
    {
        QMutexLocker lock(&s.mutex);
        // A fatal entry is written whatever the disk: the program ends with it. So is the stop
        // line, the last entry before the gap (the floor leaves room for it), and a line that says
        // another log stopped or resumed: without it nothing would tell that the message log had
        // stopped when the error log stopped first. The error log's own lines are not entries it
        // counts when it cannot write them.
        s.log.write(entry, t_raisingNotice || LogDiskGuard::sayingStopOrResume() || type == QtFatalMsg,
                    !t_raisingNotice);
        notices = s.log.takeNotices();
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
    // A failed write said after the message that found it.
    raiseNotices(notices);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    MessageHandler::handle(type, context, text);
}
