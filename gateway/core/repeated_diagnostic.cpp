/*
 * Rate-limits one diagnostic: the first report starts a single-shot window, the first freeLines
 * reports in it are written at their own level, and later ones are only counted, keeping the
 * newest text. When the window ends the count resets and, if anything was held back, one summary
 * line goes out and starts a new window.
 */
#include "repeated_diagnostic.h"

#include <QDebug>
#include <QLocale>

namespace zgw {

RepeatedDiagnostic::RepeatedDiagnostic(QtMsgType type_, QObject *parent, int freeLines_, int windowMs)
    : QObject(parent), type(type_), freeLines(freeLines_)
{
    window.setSingleShot(true);
    window.setInterval(windowMs);
    connect(&window, &QTimer::timeout, this, &RepeatedDiagnostic::endWindow);
}

void RepeatedDiagnostic::report(const QString &text)
{
    if (!window.isActive())
        window.start();
    if (writtenInWindow < freeLines) {
        ++writtenInWindow;
        emitLine(text);
        return;
    }
    ++suppressedCount;
    lastText = text;
}

void RepeatedDiagnostic::endWindow()
{
    writtenInWindow = 0;
    if (suppressedCount == 0)
        return;
    // The English locale groups digits, so a count of 19998 prints as 19,998.
    const QString more = QLocale(QLocale::English).toString(suppressedCount);
    emitLine(QStringLiteral("%1 \u2026 and %2 more in the last minute").arg(lastText, more));
    suppressedCount = 0;
    // The summary opens the next window, so a flood that goes on stays at a few lines a minute.
    window.start();
}

void RepeatedDiagnostic::emitLine(const QString &text) const
{
    switch (type) {
    case QtDebugMsg:
        qDebug().noquote() << text;
        break;
    case QtInfoMsg:
        qInfo().noquote() << text;
        break;
    case QtWarningMsg:
        qWarning().noquote() << text;
        break;
    default:
        qCritical().noquote() << text;
        break;
    }
}

} // namespace zgw
