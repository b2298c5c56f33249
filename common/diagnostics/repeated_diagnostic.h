#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// One kind of diagnostic that a peer can repeat at will (a connection that never identifies, a
// forged callsign): the first few lines of a window are written as they come, the rest are counted
// and summarised when the window ends ("<last text> … and 19,998 more in the last minute", the
// last line held back and how many others were). Every line written still goes through the
// message handler, which flushes it at once and does not count it again against the handler's
// own limit of each place (LineLimiter): the note keeps its own rule. What is still counted is written when the
// application is about to quit (while the error log is open) and when the object goes.
// A program that logs through a function of its own (the simulators) gives it as the sink.
// Lives on the GUI thread.
class RepeatedDiagnostic : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultFreeLines = 5;
    static constexpr int DefaultWindowMs = 60000;

    explicit RepeatedDiagnostic(QtMsgType type, QObject *parent = nullptr, int freeLines = DefaultFreeLines,
                                int windowMs = DefaultWindowMs);
    ~RepeatedDiagnostic() override;

    using Sink = std::function<void(const QString &line)>;
    // Where the lines go in place of the message handler.
    void setSink(Sink sink) { this->sink = std::move(sink); }

    void report(const QString &text);
    // A line of its own level: one note can count lines of one kind said at two levels (an
    // adapter's kind, told as info or as a warning). The summary takes the last line's level.
    void report(const QString &text, QtMsgType lineType);
    // Lines counted but not yet written.
    int suppressed() const { return suppressedCount; }
    // Writes what is counted now; the next line opens a new window.
    void flush();
    // The line that stands for `held` lines held back, the last of them lastText.
    static QString summary(const QString &lastText, int held);

private:
    void endWindow();
    // The summary of the lines held back, if any; true when one was written.
    bool writeSummary();
    void emitLine(const QString &text, QtMsgType lineType) const;

    QtMsgType type;
    QtMsgType lastType;
    int freeLines;
    int writtenInWindow = 0;
    int suppressedCount = 0;
    QString lastText;
    QTimer window;
    Sink sink;
};
