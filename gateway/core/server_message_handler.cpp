#include "server_message_handler.h"

#include "telbus_server_widget.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace zgw {

namespace {
// Early messages kept for the error log and the window until they exist.
constexpr int kMaxKept = 1000;

struct HandlerState
{
    QMutex mutex;
    QFile file;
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
    t_inHandler = true;
    HandlerState &s = state();
    const QString fileEntry = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) +
                              QStringLiteral(": ") + text + QStringLiteral("\n\n");
    const QString winLine =
        QDateTime::currentDateTimeUtc().toString(Qt::TextDate) + QLatin1Char(' ') + windowLine(type, text);
    QPointer<TelbusServerWidget> window;
    {
        QMutexLocker lock(&s.mutex);
        if (s.stderrEnabled) {
            std::fprintf(stderr, "%s\n", qPrintable(windowLine(type, text)));
            std::fflush(stderr);
        }
        if (s.file.isOpen()) {
            s.file.write(fileEntry.toUtf8());
            s.file.flush();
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
    s.file.setFileName(path);
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    s.file.write(firstLine.toUtf8());
    // Messages kept from before the file existed follow the start line.
    for (const QString &entry : qAsConst(s.keptForFile))
        s.file.write(entry.toUtf8());
    s.keptForFile.clear();
    s.file.flush();
    return true;
}

QString ServerMessageHandler::errorLogPath()
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.file.isOpen() ? s.file.fileName() : QString();
}

void ServerMessageHandler::closeErrorLog()
{
    HandlerState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.file.isOpen()) {
        s.file.flush();
        s.file.close();
    }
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
