#include "message_handler.h"

#include "outside_text.h"
#include "scroll_message_dlg.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTextStream>
#include <QThread>

#include <memory>

namespace {

struct HandlerState
{
    QMutex mutex;
    bool installed = false;
    QtMessageHandler previous = nullptr;
    std::unique_ptr<QFile> logFile;
    std::unique_ptr<QTextStream> logStream;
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
    // On a first run in a fresh folder nothing else has made the log's folder yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    auto stream = std::make_unique<QTextStream>(file.get());
    stream->setCodec("UTF-8");
    *stream << "Application started at " << QDateTime::currentDateTimeUtc().toString(Qt::TextDate) << '\n';
    stream->flush();

    QMutexLocker lock(&state().mutex);
    state().logFile = std::move(file);
    state().logStream = std::move(stream);
    return true;
}

void MessageHandler::closeErrorLog()
{
    std::unique_ptr<QTextStream> stream;
    std::unique_ptr<QFile> file;
    {
        QMutexLocker lock(&state().mutex);
        stream = std::move(state().logStream);
        file = std::move(state().logFile);
    }
    if (stream)
        stream->flush();
}

bool MessageHandler::hasErrorLog()
{
    QMutexLocker lock(&state().mutex);
    return state().logStream != nullptr;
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
    t_inHandler = true;

    // Outside text that was not escaped where it was quoted must still not rewrite the log or
    // drive a terminal: controls other than the message's own line ends and tabs are written
    // escaped. The console gets the same, not the raw message.
    const QString clean = OutsideText::escapedKeepingLines(text);
    const QString line = formatLine(type, clean, QDateTime::currentDateTimeUtc().time());
    const QCoreApplication *app = QCoreApplication::instance();
    const bool onGuiThread = !app || QThread::currentThread() == app->thread();
    {
        QMutexLocker lock(&s.mutex);
        if (s.logStream) {
            *s.logStream << line << '\n';
            s.logStream->flush();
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
