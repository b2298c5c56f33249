#include "repeated_diagnostic.h"

#include "line_limiter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>

RepeatedDiagnostic::RepeatedDiagnostic(QtMsgType type_, QObject *parent, int freeLines_, int windowMs)
    : QObject(parent), type(type_), lastType(type_), freeLines(freeLines_)
{
    window.setSingleShot(true);
    window.setInterval(windowMs);
    connect(&window, &QTimer::timeout, this, &RepeatedDiagnostic::endWindow);
    // A program closes its error log once the event loop has ended, before its objects go: a
    // count written later would reach standard error only.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &RepeatedDiagnostic::flush);
}

RepeatedDiagnostic::~RepeatedDiagnostic()
{
    writeSummary();
}

void RepeatedDiagnostic::report(const QString &text)
{
    report(text, type);
}

void RepeatedDiagnostic::report(const QString &text, QtMsgType lineType)
{
    if (!window.isActive())
        window.start();
    if (writtenInWindow < freeLines) {
        ++writtenInWindow;
        emitLine(text, lineType);
        return;
    }
    ++suppressedCount;
    lastText = text;
    lastType = lineType;
}

void RepeatedDiagnostic::flush()
{
    window.stop();
    writtenInWindow = 0;
    writeSummary();
}

void RepeatedDiagnostic::endWindow()
{
    writtenInWindow = 0;
    // The summary opens the next window, so a flood that goes on stays at a few lines a minute.
    if (writeSummary())
        window.start();
}

bool RepeatedDiagnostic::writeSummary()
{
    if (suppressedCount == 0)
        return false;
    const QString line = summary(lastText, suppressedCount);
    suppressedCount = 0;
    lastText.clear();
    emitLine(line, lastType);
    return true;
}

QString RepeatedDiagnostic::summary(const QString &lastText, int held)
{
    // The last line held back is written itself, so the count is of the others.
    const int others = held - 1;
    if (others == 0)
        return lastText;
    const QString more = QLocale(QLocale::English).toString(others);
    return QStringLiteral("%1 \u2026 and %2 more in the last minute").arg(lastText, more);
}

void RepeatedDiagnostic::emitLine(const QString &text, QtMsgType lineType) const
{
    if (sink) {
        sink(text);
        return;
    }
    LineLimiter::Unlimited ownRule;
    switch (lineType) {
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
