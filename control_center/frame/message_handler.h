#pragma once

#include "log_disk_guard.h"

#include <QString>
#include <QTime>
#include <QtGlobal>

class ScrollMessageDlg;

// The control center's Qt message handler. Each message becomes one line, the UTC time
// "hh:mm:ss", ": ", a type word and the text, written to the error log (when one is open) and
// shown in the message window; the unformatted message then goes on to the handler that was in
// force before, so the console still receives it. Control characters other than the message's
// own line ends and tabs are written escaped (\r, \x1b, ...) on all three, the console included.
//
// The error log keeps a floor of free space on its file system (LogDiskGuard, shared with the
// message log's accounting there): below it messages still reach the window and the console but
// not the file, which says so once ("Error log stopped: ...", its last entry before the gap) and,
// when it writes again, how many entries it left out; the other logs' stop and resume lines are
// written to it whatever its disk. An entry goes in whole or not at all (a file-size limit, a full
// disk): a failed write is said once, with why, in the window and on the console, never through the
// file that fails, and how many entries the file did not take when it takes one again (also written
// to it) or when it closes. About once a second (a timer on the thread
// that opened it) the file is looked at: deleted or moved away, it is closed at once, freeing its
// space, and made again at its path with its folder, starting with the run's start line and a
// line saying it was made again.
//
// Safe to call from any thread: the log file is written under a lock, and a message raised
// off the GUI thread reaches the window through a queued call.
class MessageHandler
{
public:
    // Installs the handler, keeping the current one as the previous handler; the window may be
    // null and set later. Call on the GUI thread.
    static void install(ScrollMessageDlg *window);
    // Puts the previous handler back and lets go of the window and the error log.
    static void uninstall();
    static bool isInstalled();

    static void setWindow(ScrollMessageDlg *window);
    // Forgets the window if it is the current one (the window calls this as it goes away).
    static void detachWindow(ScrollMessageDlg *window);

    // Opens the error log for appending (never through a link at the path) and writes its start
    // line. False (and no log) for an empty path or a file that cannot be opened, with why (what
    // stands in the way) for the latter.
    static bool openErrorLog(const QString &path, QString *why = nullptr);
    // Stopped at its floor still, its last entry says how many it left out.
    static void closeErrorLog();
    static bool hasErrorLog();
    // The rule that keeps the error log off a full disk (the free-space query, the floor), in
    // place of the file system's own; for the open log and those opened later, until uninstall().
    static void setDiskGuard(const LogDiskGuard::Settings &settings);

    // The line for a message at the given UTC time, with one trailing line feed cut.
    static QString formatLine(QtMsgType type, const QString &text, const QTime &utcTime);

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

private:
    static void raiseNotices(const QList<LogDiskGuard::Notice> &notices);
    static void checkFile();
};

// The handler function itself, as installed with qInstallMessageHandler.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
