#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace zgw {

// One kind of diagnostic that a peer can repeat at will (a connection that never identifies, a
// forged callsign): the first few lines of a window are written as they come, the rest are counted
// and summarised when the window ends ("<last text> … and 19,998 more in the last minute").
// Every line written still goes through the message handler, which flushes it at once.
class RepeatedDiagnostic : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultFreeLines = 5;
    static constexpr int DefaultWindowMs = 60000;

    explicit RepeatedDiagnostic(QtMsgType type, QObject *parent = nullptr, int freeLines = DefaultFreeLines,
                                int windowMs = DefaultWindowMs);

    void report(const QString &text);
    // Lines counted but not yet written.
    int suppressed() const { return suppressedCount; }

private:
    void endWindow();
    void emitLine(const QString &text) const;

    QtMsgType type;
    int freeLines;
    int writtenInWindow = 0;
    int suppressedCount = 0;
    QString lastText;
    QTimer window;
};

} // namespace zgw
