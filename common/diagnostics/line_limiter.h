#pragma once

#include <QMessageLogContext>
#include <QMutex>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <string>
#include <unordered_map>

class QCoreApplication;

// The repeated-line rule for every place in the code, kept by each program's message handler: a
// place (the file and line of the call, or the text itself for a line that has none, as Qt's own
// lines) writes its first lines of a minute as they come; the rest are counted, and when the
// place's minute ends one line gives the last of them and how many others there were ("<last
// text> … and 19,998 more in the last minute", as RepeatedDiagnostic says it), which opens the
// next minute. A fatal line is never held back. What is still counted when the program ends is
// written then.
// Lines raised while an Unlimited lives on the thread (a note's own lines, which keep their own
// rule, and the logs' stop and resume lines) pass untouched and are not counted.
// Thread-safe: handlers are called on any thread.
class LineLimiter
{
public:
    // Well above what any place writes in a minute of normal work (a queue run, a firmware
    // transfer, a log import, a ZMODEM transfer, a headless session with its dialogs).
    static constexpr int DefaultFreeLines = 200;
    static constexpr qint64 DefaultWindowMs = 60000;

    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    struct Line
    {
        QtMsgType type;
        QString text;
    };

    explicit LineLimiter(int freeLines = DefaultFreeLines, qint64 windowMs = DefaultWindowMs, Clock clock = {});

    // Whether the line is written now; false: it is counted for its place's summary.
    bool admit(QtMsgType type, const QMessageLogContext &context, const QString &text);
    // The summaries of the places whose minute has ended.
    QVector<Line> takeEnded();
    // Every summary still due (the program's end); the places start afresh.
    QVector<Line> takeAll();

    // Marks the lines of this thread while it lives.
    class Unlimited
    {
    public:
        Unlimited();
        ~Unlimited();
        Unlimited(const Unlimited &) = delete;
        Unlimited &operator=(const Unlimited &) = delete;

    private:
        bool wasUnlimited;
    };
    static bool unlimited();

    // The limiter of this process, which every program's handler asks first.
    static LineLimiter &process();
    // Starts a once-a-second look at the process limiter's windows on the application's thread,
    // and writes what is still counted when the application is about to quit; each summary goes
    // through the installed message handler.
    static void watchWindows(QCoreApplication *app);
    // Writes every summary of the process limiter still due now (the end of main()).
    static void writeAll();
    // For a program without a handler of its own: installs one that keeps the limit and passes
    // each line written to the handler in force before (Qt's own: standard error), and watches
    // the windows.
    static void installHandler(QCoreApplication *app);

private:
    struct Place
    {
        qint64 windowEnd = 0;
        int written = 0;
        int counted = 0;
        QtMsgType lastType = QtDebugMsg;
        QString lastText;
    };

    static void write(const QVector<Line> &lines);
    void takeEndedLocked(qint64 now, QVector<Line> *into);

    const int freeLines;
    const qint64 windowMs;
    const Clock clock;
    QMutex mutex;
    std::unordered_map<std::string, Place> places;
};
