#pragma once

#include "zmt_axis_ticker.h"

// Date-time tick labels for keys that are milliseconds since the epoch (the library's own
// date-time ticker reads seconds), on plain numeric steps: the range divided into about six (fewer
// on a short axis), rounded to a readable mantissa.
class ZmtMsecTicker : public ZmtAxisTicker
{
public:
    explicit ZmtMsecTicker(const QString &format = QStringLiteral("hh:mm:ss\nzzz\ndd-MM-yyyy"),
                           Qt::TimeSpec spec = Qt::UTC);

    QString format() const { return mFormat; }
    Qt::TimeSpec timeSpec() const { return mSpec; }

    // Public so that tests and the benchmark can see the labels without painting.
    QString labelFor(double tick, const QLocale &locale) const;
    double stepFor(const QCPRange &range) const;
    // The width of the widest label the format gives.
    int labelWidth(const QFontMetrics &metrics) const;

protected:
    double roundedStep(const QCPRange &range) override { return stepFor(range); }
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;

private:
    QString mFormat;
    Qt::TimeSpec mSpec;
};
