#include "server_message_handler.h"

#include "error_log_file.h"
#include "line_limiter.h"
#include "log_file_access.h"
#include "log_worker.h"
#include "repeated_diagnostic.h"
#include "telbus_server_widget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zgw {

namespace {
// Early messages kept for the error log and the window until they exist.
constexpr int kMaxKept = 1000;

// The once-a-second look at the file, on the thread that opened it.
struct FileWatch
{
    QTimer timer;
    RepeatedDiagnostic recreated{QtWarningMsg};
};

struct HandlerState
{
    QMutex mutex;
    ErrorLogFile log;
    QString firstLine; // written again when the file is made again
    std::unique_ptr<FileWatch> watch;
    QStringList keptForFile;
    QStringList keptForWindow;
    QPointer<TelbusServerWidget> window;
    bool windowAttached = false;
    bool stderrEnabled = true;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

HandlerState &state()
{
    static HandlerState s;
    return s;
}

thread_local bool t_inHandler = false;
// The error log's own stop line is raised through the handler, for standard error and the
// window; the file, stopped, does not count it as an entry left out.
thread_local bool t_raisingNotice = false;

// Under the state's lock: the start line, when the file is empty, then the messages kept while
// there was no file, each whole or not at all.
void writeStart(HandlerState &s)
{
    if (s.log.isEmpty())
        s.log.write(s.firstLine.toUtf8(), true);
    for (const QString &entry : qAsConst(s.keptForFile))
        s.log.write(entry.toUtf8(), true);
    s.keptForFile.clear();
}

// Taken out under the lock, deleted outside it: what it says on the way goes through the handler.
void dropWatch(std::unique_ptr<FileWatch> watch)
{
    watch.reset();
}

const char *typeWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug ";
    case QtWarningMsg:
        return "Warning ";
    case QtCriticalMsg:
        return "Critical ";
    case QtInfoMsg:
        return "Info ";
    case QtFatalMsg:
        return "Fatal error ";
    }
    return "Unknown ";
}

void keep(QStringList &list, const QString &line)
{
    if (list.size() >= kMaxKept)
        list.removeFirst();
    list.append(line);
}

void deliverToWindow(TelbusServerWidget *window, const QString &line)
{
    if (!window)
        return;
    if (QThread::currentThread() == window->thread())
        window->appendText(line);
    else
        QMetaObject::invokeMethod(window, "appendText", Qt::QueuedConnection, Q_ARG(QString, line));
}
} // namespace

QString ServerMessageHandler::windowLine(QtMsgType type, const QString &text)
{
    return QString::fromLatin1(typeWord(type)) + QStringLiteral(": ") + text;
}

void ServerMessageHandler::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // A diagnostic raised while writing one (e.g. by the window) must not deadlock or recurse.
    if (t_inHandler) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    // Each place in the code writes a few hundred lines a minute at most, then a count.
    if (!LineLimiter::process().admit(type, context, text))
        return;
    HandlerState &s = state();
    // The disk first: a stop or resume line goes before the entry that finds the disk changed.
    if (!t_raisingNotice) {
        QList<LogDiskGuard::Notice> notices;
        {
            QMutexLocker lock(&s.mutex);
            s.log.lookAtDisk();
            notices = s.log.takeNotices();
        }
        raiseNotices(notices);
    }
    t_inHandler = true;
    const QString fileEntry = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) +
                              QStringLiteral(": ") + text + QStringLiteral("\n\n");
    const QString winLine =
        QDateTime::currentDateTimeUtc().toString(Qt::TextDate) + QLatin1Char(' ') + windowLine(type, text);
    QPointer<TelbusServerWidget> window;
    QList<LogDiskGuard::Notice> notices;
    {
        QMutexLocker lock(&s.mutex);
        if (s.stderrEnabled) {
            std::fprintf(stderr, "%s\n", qPrintable(windowLine(type, text)));
            std::fflush(stderr);
        }
        // A fatal entry is written whatever the disk: the process ends with it. So is the stop line,
        // the last entry before the gap (the floor leaves room for it), and a line that says another
        // log stopped or resumed (a few a stop): without them nothing would tell that the message
        // log had stopped when the error log stopped first. Until the file is made again entries
        // are kept for it; the error log's own lines (its disk, its failed writes) are not entries
        // it counts.
        const bool always = t_raisingNotice || LogDiskGuard::sayingStopOrResume() || type == QtFatalMsg;
        if (s.log.write(fileEntry.toUtf8(), always, !t_raisingNotice) == ErrorLogFile::Entry::NoFile &&
            !t_raisingNotice)
            keep(s.keptForFile, fileEntry);
        notices = s.log.takeNotices();
        if (s.windowAttached)
            window = s.window;
        else
            keep(s.keptForWindow, winLine);
    }
    if (type == QtFatalMsg) {
        t_inHandler = false;
        std::abort();
    }
    deliverToWindow(window, winLine);
    t_inHandler = false;
    raiseNotices(notices);
}

void ServerMessageHandler::raiseNotices(const QList<LogDiskGuard::Notice> &notices)
{
    // The error log's stop and resume lines, and those of its failed writes, go through this
    // handler again, outside its guard against re-entry, so that they reach standard error and
    // the window (and the file, once it is written again). Called directly: Qt sends a message
    // raised inside a handler to standard error only.
    for (const LogDiskGuard::Notice &notice : notices) {
        t_raisingNotice = true;
        const LineLimiter::Unlimited onceAStop;
        handle(notice.first, QMessageLogContext(), notice.second);
        t_raisingNotice = false;
    }
}

void ServerMessageHandler::checkFile()
{
    HandlerState &s = state();
    QList<LogDiskGuard::Notice> notices;
    QString recreated;
    QString failure;
    {
        QMutexLocker lock(&s.mutex);
        const ErrorLogFile::Check check = s.log.checkFile();
        if (check.remade) {
            writeStart(s);
            recreated = s.log.path();
        }
        if (!check.failure.isEmpty())
            failure = s.log.path() + QStringLiteral(": ") + check.failure;
        notices = s.log.takeNotices();
    }
    // The watch lives on this thread, and only this thread deletes it.
    if (!recreated.isEmpty() && s.watch)
        s.watch->recreated.report(QStringLiteral("Error log re-created: %1 had been deleted").arg(recreated));
    if (!failure.isEmpty())
        qCritical().noquote() << QStringLiteral("Error log cannot be re-created: %1").arg(failure);
    raiseNotices(notices);
}

void ServerMessageHandler::install()
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.installed)
        return;
    s.installed = true;
    s.previous = qInstallMessageHandler(&ServerMessageHandler::handle);
}

void ServerMessageHandler::uninstall()
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.installed)
        qInstallMessageHandler(s.previous);
    s.installed = false;
    s.previous = nullptr;
    s.log.close();
    std::unique_ptr<FileWatch> watch = std::move(s.watch);
    lock.unlock();
    dropWatch(std::move(watch));
    lock.relock();
    s.log.setGuardSettings(std::nullopt);
    s.keptForFile.clear();
    s.keptForWindow.clear();
    s.window = nullptr;
    s.windowAttached = false;
    s.stderrEnabled = true;
}

bool ServerMessageHandler::openErrorLog(const QString &path, const QString &firstLine, QString *why)
{
    HandlerState &s = state();
    QString tookAnother;
    QList<LogDiskGuard::Notice> notices;
    {
        QMutexLocker lock(&s.mutex);
        // A new file: an older one of that name (a second gateway started in the same second), or
        // a link or a pipe put there beforehand, is left as it is and the next suffix taken.
        const LogFileAccess::NewFiles made = s.log.create(path);
        if (!made.ok()) {
            if (why)
                *why = made.failure;
            return false;
        }
        s.firstLine = firstLine;
        if (!s.watch && QCoreApplication::instance()) {
            s.watch = std::make_unique<FileWatch>();
            QObject::connect(&s.watch->timer, &QTimer::timeout, &ServerMessageHandler::checkFile);
            s.watch->timer.start(LogDiskGuard::CheckIntervalMs);
        }
        writeStart(s);
        notices = s.log.takeNotices();
        if (!made.notFirst.isEmpty())
            tookAnother =
                QStringLiteral("Error log written to %1: %2").arg(made.paths.first(), made.notFirst);
    }
    // Through the handler, so outside its lock.
    raiseNotices(notices);
    if (!tookAnother.isEmpty())
        qWarning().noquote() << tookAnother;
    return true;
}

QString ServerMessageHandler::errorLogPath()
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.log.isActive() ? s.log.path() : QString();
}

void ServerMessageHandler::closeErrorLog()
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    std::unique_ptr<FileWatch> watch = std::move(s.watch);
    lock.unlock();
    // A count of re-creations still held back belongs in the file it speaks of; it goes through
    // this handler, so outside the lock.
    if (watch)
        watch->recreated.flush();
    lock.relock();
    // Its last entry, when the disk stops it still, or on standard error and in the window when
    // its writes fail still: how many it left out.
    s.log.sayCountsAtTheEnd();
    QList<LogDiskGuard::Notice> notices = s.log.takeNotices();
    lock.unlock();
    raiseNotices(notices);
    lock.relock();
    s.log.close();
    lock.unlock();
    dropWatch(std::move(watch));
}

void ServerMessageHandler::setDiskGuard(const LogDiskGuard::Settings &settings)
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    s.log.setGuardSettings(settings);
}

void ServerMessageHandler::attachWindow(TelbusServerWidget *window)
{
    HandlerState &s = state();
    QStringList kept;
    {
        QMutexLocker lock(&s.mutex);
        s.window = window;
        s.windowAttached = window != nullptr;
        kept.swap(s.keptForWindow);
    }
    if (window)
        for (const QString &line : qAsConst(kept))
            window->appendText(line);
}

void ServerMessageHandler::setStderrEnabled(bool on)
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    s.stderrEnabled = on;
}

} // namespace zgw
