#include "server_message_handler.h"

#include "log_disk_guard.h"
#include "log_file_access.h"
#include "log_worker.h"
#include "repeated_diagnostic.h"
#include "telbus_server_widget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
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
#include <optional>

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
    QFile file;
    // The file's path: a file opened from a descriptor has no name of its own.
    QString path;
    QString firstLine;     // written again when the file is made again
    bool fileGone = false; // closed for being deleted; made again when the disk allows
    bool recreateFailureSaid = false;
    // Keeps the file off a full disk; present while the file is open (or gone).
    std::unique_ptr<LogDiskGuard> guard;
    std::optional<LogDiskGuard::Settings> guardSettings; // none: the file system's own rule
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

// Under the state's lock.
void makeGuard(HandlerState &s)
{
    const QString folder = QFileInfo(s.path).path();
    if (s.guardSettings)
        s.guard = std::make_unique<LogDiskGuard>(folder, *s.guardSettings, LogDiskGuard::Log::Error);
    else
        s.guard = std::make_unique<LogDiskGuard>(folder, LogDiskGuard::Log::Error);
    s.guard->setDeferNotices(true);
}

// The open file's descriptor, where the free space is looked at; -1 without one.
int fileHandle(const HandlerState &s)
{
    return s.file.isOpen() ? s.file.handle() : -1;
}

// The start line, when the file is empty, then the messages kept while there was no file.
void writeStart(HandlerState &s)
{
    QByteArray bytes = s.file.size() == 0 ? s.firstLine.toUtf8() : QByteArray();
    for (const QString &entry : qAsConst(s.keptForFile))
        bytes += entry.toUtf8();
    s.keptForFile.clear();
    s.file.write(bytes);
    s.file.flush();
    s.guard->wrote(bytes.size());
}

// Under the state's lock: the file made again at its path, with its folder, appended to when a
// plain file stands there (never emptied, never through a link, never onto a pipe: the folder may
// be writable by others, and a pipe without a reader would block the open, on the window's
// thread). An empty text when it is open, else why not.
QString reopenFile(HandlerState &s)
{
    const QString why = LogFileAccess::openForAppend(s.file, s.path);
    if (!why.isEmpty())
        return why;
    s.fileGone = false;
    s.recreateFailureSaid = false;
    writeStart(s);
    return QString();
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

void ServerMessageHandler::handle(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // A diagnostic raised while writing one (e.g. by the window) must not deadlock or recurse.
    if (t_inHandler) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    HandlerState &s = state();
    // The disk first: a stop or resume line goes before the entry that finds the disk changed.
    if (!t_raisingNotice) {
        QList<LogDiskGuard::Notice> notices;
        {
            QMutexLocker lock(&s.mutex);
            if (s.file.isOpen()) {
                s.guard->writable(DiskSpaceWatch::monotonicMs(), 0, fileHandle(s));
                notices = s.guard->takeNotices();
            }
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
        if (s.file.isOpen()) {
            // A fatal entry is written whatever the disk: the process ends with it. So is the
            // stop line, the last entry before the gap (the floor leaves room for it).
            const QByteArray bytes = fileEntry.toUtf8();
            if (t_raisingNotice ||
                s.guard->writable(DiskSpaceWatch::monotonicMs(), bytes.size(), fileHandle(s)) ||
                type == QtFatalMsg) {
                s.file.write(bytes);
                s.file.flush();
                s.guard->wrote(bytes.size());
            } else {
                s.guard->lineLost();
            }
            notices = s.guard->takeNotices();
        } else if (s.fileGone) {
            // Until the file is made again (within a second, when the disk allows); the disk's own
            // lines are not entries it counts.
            if (!t_raisingNotice && s.guard->isStopped())
                s.guard->lineLost();
            else if (!t_raisingNotice)
                keep(s.keptForFile, fileEntry);
        } else {
            keep(s.keptForFile, fileEntry);
        }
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
    // The error log's stop and resume lines go through this handler again, outside its guard
    // against re-entry, so that they reach the window (and the file, once it is written again).
    // Called directly: Qt sends a message raised inside a handler to standard error only.
    for (const LogDiskGuard::Notice &notice : notices) {
        t_raisingNotice = true;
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
        if (!s.guard)
            return;
        // A deleted file would hold its space until the gateway ends, and take every entry with it.
        if (s.file.isOpen() && LogFileAccess::goneFromItsPath(s.file, s.path)) {
            s.file.close();
            s.fileGone = true;
        }
        const bool writable = s.guard->writable(DiskSpaceWatch::monotonicMs(), 0, fileHandle(s));
        if (s.fileGone && writable) {
            const QString why = reopenFile(s);
            if (why.isEmpty()) {
                recreated = s.path;
            } else if (!s.recreateFailureSaid) {
                s.recreateFailureSaid = true;
                failure = s.path + QStringLiteral(": ") + why;
            }
        }
        notices = s.guard->takeNotices();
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
    if (s.file.isOpen())
        s.file.close();
    s.fileGone = false;
    s.guard.reset();
    std::unique_ptr<FileWatch> watch = std::move(s.watch);
    lock.unlock();
    dropWatch(std::move(watch));
    lock.relock();
    s.guardSettings.reset();
    s.keptForFile.clear();
    s.keptForWindow.clear();
    s.window = nullptr;
    s.windowAttached = false;
    s.stderrEnabled = true;
}

bool ServerMessageHandler::openErrorLog(const QString &path, const QString &firstLine)
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.file.isOpen())
        s.file.close();
    s.fileGone = false;
    s.path = path;
    s.file.setFileName(path);
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    s.firstLine = firstLine;
    makeGuard(s);
    if (!s.watch && QCoreApplication::instance()) {
        s.watch = std::make_unique<FileWatch>();
        QObject::connect(&s.watch->timer, &QTimer::timeout, &ServerMessageHandler::checkFile);
        s.watch->timer.start(LogDiskGuard::CheckIntervalMs);
    }
    writeStart(s);
    return true;
}

QString ServerMessageHandler::errorLogPath()
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.file.isOpen() || s.fileGone ? s.path : QString();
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
    if (s.file.isOpen()) {
        s.file.flush();
        s.file.close();
    }
    s.fileGone = false;
    s.guard.reset();
    lock.unlock();
    dropWatch(std::move(watch));
}

void ServerMessageHandler::setDiskGuard(const LogDiskGuard::Settings &settings)
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    s.guardSettings = settings;
    if (s.file.isOpen() || s.fileGone)
        makeGuard(s);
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
