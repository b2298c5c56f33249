#pragma once

#include "log_disk_guard.h"

#include <QString>
#include <QtGlobal>

namespace zgw {

class TelbusServerWidget;

// The gateway's process-wide message handler. Every diagnostic goes to standard error and to the
// error log ("hh:mm:ss: text" in local time, then an empty line); with the status window it also
// goes to the window's view ("<UTC date and time> <type word>: text"). Messages raised before the
// error log or the window exist are kept (a bounded number) and written when they appear.
// The error log keeps the same floor of free space as the message log (LogDiskGuard, sharing the
// accounting of its file system): below it entries still go to standard error and the window but
// not to the file, which says so once ("Error log stopped: ...", the file's last entry before the
// gap) and, when it writes again, how many entries it left out. An entry goes in whole or not at
// all (a file-size limit, a full disk): a failed write is said once, with why, on standard error
// and in the window, never through the file that fails, and how many entries the file did not take
// when it takes one again (also written to it) or when it closes.
// About once a second (a timer on the thread that opened it) the file is looked at: deleted,
// moved away or replaced, it is closed at once, freeing its space, and made again at its path,
// with its folder, starting with the same first line (when the file there is empty) and an entry
// that says so (at most a few a minute). Only a regular file is taken there: a link or a named
// pipe at the path is left untouched, said once with why, and looked at again each second.
// The disk is looked at then too, so a stop or resume is told without entries coming.
// Safe to call from any thread: the file is written under a lock, and the window gets its text
// through a queued call when the caller is not the window's thread.
class ServerMessageHandler
{
public:
    // Installs the handler as Qt's message handler.
    static void install();
    // Restores the previous handler and forgets the log file and the window (tests).
    static void uninstall();

    // Makes the error log as a new file at path, or under the next suffix free there ("-1", "-2",
    // ... before the extension: an older file of that name, a link or a pipe is left as it is, and
    // an entry says which name was taken and why), writes firstLine as it is, then the kept
    // messages, and returns true; false, with why, when no name can be made.
    static bool openErrorLog(const QString &path, const QString &firstLine, QString *why = nullptr);
    static QString errorLogPath();
    // Stopped at its floor still, its last entry says how many it left out.
    static void closeErrorLog();
    // The rule that keeps the error log off a full disk (the free-space query, the floor), in
    // place of the default one; for the open file and those opened later, until uninstall().
    static void setDiskGuard(const LogDiskGuard::Settings &settings);

    // From now on diagnostics also reach the window; the kept window lines are appended first.
    static void attachWindow(TelbusServerWidget *window);

    static void setStderrEnabled(bool on);

    // The window line of one diagnostic, without the time: "<type word>: text".
    static QString windowLine(QtMsgType type, const QString &text);

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);
    static void raiseNotices(const QList<LogDiskGuard::Notice> &notices);
    static void checkFile();
};

} // namespace zgw
