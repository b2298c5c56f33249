#pragma once

#include <qcustomplot.h>

// Date-time tick labels for keys that are milliseconds since the epoch (the library's own
// date-time ticker reads seconds), on plain numeric steps: the range divided into about six,
// rounded to a readable mantissa.
class ZmtMsecTicker : public QCPAxisTicker
{
public:
    explicit ZmtMsecTicker(const QString &format = QStringLiteral("hh:mm:ss\nzzz\ndd-MM-yyyy"),
                           Qt::TimeSpec spec = Qt::UTC);

    QString format() const { return mFormat; }
    Qt::TimeSpec timeSpec() const { return mSpec; }

    // Public so that tests and the benchmark can see the labels without painting.
    QString labelFor(double tick, const QLocale &locale) const;
    double stepFor(const QCPRange &range) const;
    // The axis length at which labels of neighbouring ticks never touch, whatever the range: the
    // step rule gives at most 1.5 times the tick count of intervals.
    int minimumAxisLength(const QFontMetrics &metrics) const;

protected:
    double getTickStep(const QCPRange &range) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;

private:
    QString mFormat;
    Qt::TimeSpec mSpec;
};
