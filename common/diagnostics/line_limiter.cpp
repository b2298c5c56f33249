#include "line_limiter.h"

#include "repeated_diagnostic.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QTimer>

namespace {
thread_local bool t_unlimited = false;

qint64 steadyMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

QtMessageHandler g_passedOn = nullptr;

void limitedHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (LineLimiter::process().admit(type, context, text))
        g_passedOn(type, context, text);
}

std::string placeKey(const QMessageLogContext &context, const QString &text)
{
    if (!context.file)
        return '\x1e' + text.toStdString();
    std::string key(context.file);
    key += '\x1f';
    key += std::to_string(context.line);
    return key;
}
} // namespace

LineLimiter::LineLimiter(int freeLines_, qint64 windowMs_, Clock clock_)
    : freeLines(freeLines_), windowMs(windowMs_), clock(clock_ ? std::move(clock_) : Clock(steadyMs))
{
}

bool LineLimiter::admit(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (t_unlimited || type == QtFatalMsg)
        return true;
    const std::string key = placeKey(context, text);
    const qint64 now = clock();
    QMutexLocker lock(&mutex);
    Place &place = places[key];
    if (now >= place.windowEnd && place.counted == 0) {
        place.windowEnd = now + windowMs;
        place.written = 0;
    }
    // A window that has ended with lines counted keeps counting until its summary is taken, so
    // that no line of the place comes before it.
    if (now < place.windowEnd && place.written < freeLines && place.counted == 0) {
        ++place.written;
        return true;
    }
    ++place.counted;
    place.lastType = type;
    place.lastText = text;
    return false;
}

void LineLimiter::takeEndedLocked(qint64 now, QVector<Line> *into)
{
    for (auto it = places.begin(); it != places.end();) {
        Place &place = it->second;
        if (now < place.windowEnd) {
            ++it;
            continue;
        }
        if (place.counted == 0) {
            it = places.erase(it);
            continue;
        }
        into->append({place.lastType, RepeatedDiagnostic::summary(place.lastText, place.counted)});
        // The summary opens the next window, so a flood that goes on stays at a few lines a minute.
        place.counted = 0;
        place.written = 0;
        place.lastText.clear();
        place.windowEnd = now + windowMs;
        ++it;
    }
}

QVector<LineLimiter::Line> LineLimiter::takeEnded()
{
    QVector<Line> lines;
    const qint64 now = clock();
    QMutexLocker lock(&mutex);
    takeEndedLocked(now, &lines);
    return lines;
}

QVector<LineLimiter::Line> LineLimiter::takeAll()
{
    QVector<Line> lines;
    QMutexLocker lock(&mutex);
    for (const auto &entry : places)
        if (entry.second.counted > 0)
            lines.append({entry.second.lastType, RepeatedDiagnostic::summary(entry.second.lastText,
                                                                             entry.second.counted)});
    places.clear();
    return lines;
}

LineLimiter::Unlimited::Unlimited() : wasUnlimited(t_unlimited)
{
    t_unlimited = true;
}

LineLimiter::Unlimited::~Unlimited()
{
    t_unlimited = wasUnlimited;
}

bool LineLimiter::unlimited()
{
    return t_unlimited;
}

LineLimiter &LineLimiter::process()
{
    static LineLimiter limiter;
    return limiter;
}

void LineLimiter::write(const QVector<Line> &lines)
{
    // Through whatever handler is installed, as any other line; marked, so not counted again.
    Unlimited unlimited;
    for (const Line &line : lines)
        qt_message_output(line.type, QMessageLogContext(), line.text);
}

void LineLimiter::watchWindows(QCoreApplication *app)
{
    // Once for an application, whoever asks.
    if (!app || app->findChild<QTimer *>(QStringLiteral("LineLimiter windows"), Qt::FindDirectChildrenOnly))
        return;
    auto *timer = new QTimer(app);
    timer->setObjectName(QStringLiteral("LineLimiter windows"));
    QObject::connect(timer, &QTimer::timeout, [] { write(process().takeEnded()); });
    timer->start(1000);
    // A program closes its error log once the event loop has ended: a count written later would
    // reach standard error only.
    QObject::connect(app, &QCoreApplication::aboutToQuit, &LineLimiter::writeAll);
}

void LineLimiter::writeAll()
{
    write(process().takeAll());
}

void LineLimiter::installHandler(QCoreApplication *app)
{
    const QtMessageHandler previous = qInstallMessageHandler(limitedHandler);
    if (previous != limitedHandler)
        g_passedOn = previous;
    watchWindows(app);
}
