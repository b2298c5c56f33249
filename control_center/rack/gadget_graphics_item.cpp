/*
 * Implements one graphics item per gadget field, drawn as an LED, a frame, a bar or a time graph
 * depending on its style. setValue stores the current value and its time. An optional script
 * expression is compiled through GadgetScript into a callable that compute runs. The graph reads a
 * shared sample history, keeps only the last timeTrailSec seconds of it, and maps each sample to a
 * point, reusing the bar-length scaling for the height. hoverAt picks the sample nearest the
 * mouse, and the next paint highlights that sample and labels it.
 */
#include "gadget_graphics_item.h"

#include "gadget_script.h"
#include "outside_text.h"

#include <QDateTime>
#include <QPainter>
#include <QtDebug>
#include <cmath>
#include <limits>

namespace {

// A vertical bar is 28 wide and 40 tall; a horizontal bar is 80 wide and 14 tall.
constexpr int kBarThickness = 28;
constexpr int kBarLongSide = 40;
constexpr int kHBarWidth = 80;
constexpr int kHBarHeight = 14;

QPen thinPen(const QColor &color, int width = 1)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Formatted in UTC; plotArea also uses it on time 0 as a sample text for measuring label margins.
QString timeLabel(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("hh:mm:ss:zzz"));
}

// A value that cannot be converted becomes NaN instead of 0, so it is never shown as a real zero.
double sampleNumber(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// A divider of 0 becomes 1 so later divisions are defined, a negative trail is clamped to 0, and
// the value starts at the minimum.
GadgetGraphicsItem::GadgetGraphicsItem(const GadgetFieldDesc &desc, GadgetScript *script)
    : m_x(desc.posX), m_y(desc.posY), m_style(desc.visualStyle), m_scale(desc.scale),
      m_vertical(desc.vertical), m_minimum(desc.minimum), m_maximum(desc.maximum), m_unit(desc.unit),
      m_decimals(desc.decimals), m_divider(desc.divider == 0 ? 1 : desc.divider),
      m_expression(desc.expression), m_script(script), m_fieldName(desc.fieldName), m_alias(desc.alias),
      m_timeTrailSec(qMax(0, desc.timeTrailSec)), m_value(double(desc.minimum))
{
    // Bars get a fixed size; other styles span from the position to the corner, with negatives
    // clamped to 0, so position (10,20) and corner (110,70) give 100 x 50.
    if (m_style == GadgetFieldDesc::StyleBar) {
        m_width = m_vertical ? kBarThickness : kHBarWidth;
        m_height = m_vertical ? kBarLongSide : kHBarHeight;
    } else {
        m_width = qMax(0, desc.cornerX - desc.posX);
        m_height = qMax(0, desc.cornerY - desc.posY);
    }
    if (!m_expression.isEmpty())
        compileExpression(script);
}

// The LED is a 10 x 10 square centred on the position. A vertical bar is centred on x with its top
// at y; a horizontal bar starts at x and is centred on y.
QRectF GadgetGraphicsItem::boundingRect() const
{
    switch (m_style) {
    case GadgetFieldDesc::StyleLed:
        return QRectF(m_x - 5, m_y - 5, 10, 10);
    case GadgetFieldDesc::StyleFrame:
    case GadgetFieldDesc::StyleGraph:
        return QRectF(rect());
    case GadgetFieldDesc::StyleBar:
        return m_vertical ? QRectF(m_x - m_width / 2, m_y, m_width, m_height)
                          : QRectF(m_x, m_y - m_height / 2, m_width, m_height);
    default:
        return QRectF();
    }
}

// Returns whether anything changed; the time is recorded only when the value differs.
bool GadgetGraphicsItem::setValue(const QVariant &value, qint64 time)
{
    if (value == m_value)
        return false;
    m_value = value;
    m_valueTime = time;
    return true;
}

// Takes the first "function", skips its 8 letters, and needs a '(' before any '{'. The names up to
// the next ')' are split at commas and trimmed, so "function (a, b) { return a + b; }" gives a and
// b.
QStringList GadgetGraphicsItem::parameterNames(const QString &expression)
{
    QStringList names;
    const int p = expression.indexOf(QLatin1String("function"));
    if (p < 0)
        return names;
    const int brace = expression.indexOf(QLatin1Char('{'), p + 8);
    const int open = expression.indexOf(QLatin1Char('('), p + 8);
    if (open < 0 || (brace >= 0 && open > brace))
        return names;
    const int close = expression.indexOf(QLatin1Char(')'), open);
    if (close < 0)
        return names;
    const QStringList parts =
        expression.mid(open + 1, close - open - 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// The parameter names are extracted even without a script. A run that is interrupted switches the
// item off, and an error result clears the expression.
void GadgetGraphicsItem::compileExpression(GadgetScript *script)
{
    m_parameterNames = parameterNames(m_expression);
    m_script = script;
    if (!script)
        return;
    bool interrupted = false;
    m_function = script->evaluate(m_expression, &interrupted);
    if (interrupted) {
        qWarning().noquote() << QObject::tr("Gadget expression of \"%1\" ran too long and is switched off")
                                    .arg(OutsideText::escaped(m_fieldName));
        m_switchedOff = true;
    }
    if (m_function.isError())
        m_expression.clear();
}

// With the script pointer cleared, compute returns NaN from here on.
void GadgetGraphicsItem::dropScript()
{
    m_function = QJSValue();
    m_script = nullptr;
    m_switchedOff = true;
}

// Gives NaN when the item is not computable, has no script, holds no callable, or the call is
// interrupted; an interrupt also switches the item off.
double GadgetGraphicsItem::compute(const QJSValueList &args)
{
    if (!isComputable() || !m_script || !m_function.isCallable())
        return std::numeric_limits<double>::quiet_NaN();
    bool interrupted = false;
    const QJSValue result = m_script->call(m_function, args, &interrupted);
    if (interrupted) {
        qWarning().noquote() << QObject::tr("Gadget expression of \"%1\" ran too long and is switched off")
                                    .arg(OutsideText::escaped(m_fieldName));
        m_switchedOff = true;
        return std::numeric_limits<double>::quiet_NaN();
    }
    return result.toNumber();
}

// Linear example: minimum 0, maximum 100, L 40 and v 25 give floor(0.25 * 40) = 10. The ln scale
// ignores the minimum: maximum 100 and v 10 give floor(40 * ln 10 / ln 100) = 20.
int GadgetGraphicsItem::barLengthFor(double v, int L, int scale, double minimum, double maximum)
{
    if (L <= 0)
        return 0;
    if (scale == GadgetFieldDesc::ScaleLn) {
        if (std::isnan(v) || v <= 1.0)
            return 0;
        if (maximum <= 1.0 || v >= maximum)
            return L; // above 1 is the whole span when there is no span
        return qBound(0, int(std::floor(L * std::log(v) / std::log(maximum))), L);
    }
    if (std::isnan(v) || v >= maximum)
        return v <= minimum ? 0 : L;
    if (v <= minimum)
        return 0;
    return qBound(0, int(std::floor((v - minimum) / (maximum - minimum) * L)), L);
}

// With a painter the length is measured over the plot area, without one over the bounding rect;
// vertical items use the height.
int GadgetGraphicsItem::barLength(QPainter *painter) const
{
    const QRect r = painter ? plotArea(painter) : boundingRect().toRect();
    const int L = m_vertical ? r.height() : r.width();
    return barLengthFor(sampleNumber(m_value), L, m_scale, m_minimum, m_maximum);
}

// The margins come from the size of a time label, taken from font metrics when the painter is
// active, otherwise from the last label drawn. A 200 x 100 rect with an 80 x 12 label gives a 108
// x 76 area; a rect under twice the label size is used whole.
QRect GadgetGraphicsItem::plotArea(QPainter *painter) const
{
    const QRect r = boundingRect().toRect();
    QSize label = m_labelRect.size();
    if (painter && painter->isActive())
        label = painter->fontMetrics().size(0, timeLabel(0));
    const int w = label.width(), h = label.height();
    if (r.width() < 2 * w || r.height() < 2 * h)
        return r;
    return r.adjusted(w, h, -h, -h);
}

// Copies only the range, scale and divider; the style, position and size stay the item's own.
void GadgetGraphicsItem::takeLookFrom(const GadgetGraphicsItem &other)
{
    m_minimum = other.m_minimum;
    m_maximum = other.m_maximum;
    m_scale = other.m_scale;
    m_divider = other.m_divider;
}

// The history is not assumed to be in time order. The end is its latest time, and the start is the
// earliest sample no older than the trail. Times 1000, 3000 and 5000 with a 2 s trail give 3000 ..
// 5000; a trail of 0 keeps only samples at the end time.
void GadgetGraphicsItem::updateWindow()
{
    m_windowEnd = m_windowStart = 0;
    if (!m_history || m_history->isEmpty())
        return;
    qint64 end = m_history->first().time;
    for (const GadgetSample &s : *m_history)
        end = qMax(end, s.time);
    const qint64 from = end - qint64(m_timeTrailSec) * 1000;
    qint64 start = end;
    for (const GadgetSample &s : *m_history)
        if (s.time >= from)
            start = qMin(start, s.time);
    m_windowEnd = end;
    m_windowStart = start;
}

// Area left 10, width 100, window 1000 .. 3000 and time 2000 give 10 + ceil(100 / 2000 * 1000) =
// 60.
int GadgetGraphicsItem::pointX(const QRect &area, qint64 time) const
{
    const qint64 span = m_windowEnd - m_windowStart;
    if (span <= 0)
        return area.left() + area.width() / 2; // one instant: the middle of the plot
    return area.left() + int(std::ceil(double(area.width()) / double(span) * double(time - m_windowStart)));
}

// Margins come from the last drawn label, since no painter is passed. Samples farther than the
// area width are ignored, a tie keeps the earlier sample, and once a sample has been found
// m_hasHovered stays set.
void GadgetGraphicsItem::hoverAt(int x, int y)
{
    m_mouseX = x;
    m_mouseY = y;
    const QRect area = plotArea(nullptr);
    if (m_history) {
        updateWindow();
        int best = area.width();
        bool found = false;
        for (const GadgetSample &s : *m_history) {
            if (s.time < m_windowStart)
                continue;
            const int distance = std::abs(pointX(area, s.time) - x);
            if (distance < best) {
                best = distance;
                m_hoveredTime = s.time;
                found = true;
            }
        }
        m_hasHovered = m_hasHovered || found;
    }
    update();
}

// The current value read as a bool picks green or gray for the LED and the frame.
void GadgetGraphicsItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const bool on = m_value.toBool();
    const QColor state = on ? QColor(Qt::green) : QColor(Qt::gray);
    switch (m_style) {
    case GadgetFieldDesc::StyleLed:
        painter->setPen(thinPen(Qt::black));
        painter->setBrush(QBrush(state, Qt::SolidPattern));
        painter->drawEllipse(boundingRect());
        break;
    case GadgetFieldDesc::StyleFrame:
        painter->setPen(thinPen(state));
        painter->setBrush(on ? QBrush(Qt::green, Qt::Dense7Pattern) : QBrush(Qt::gray, Qt::BDiagPattern));
        painter->drawRect(rect());
        painter->setPen(thinPen(Qt::black));
        painter->setBrush(QBrush(state, Qt::SolidPattern));
        painter->drawEllipse(QRect(m_x - 5, m_y - 5, 10, 10));
        break;
    case GadgetFieldDesc::StyleBar:
        paintBar(painter);
        break;
    case GadgetFieldDesc::StyleGraph:
        paintGraph(painter);
        break;
    default:
        break;
    }
}

// The inset is 2 when the 3-pixel selection pen is used, and the fill loses an inset at each end;
// vertical bars fill upward from the bottom. With decimals set, the text always shows 2 places
// after dividing; otherwise it shows the truncated value without the divider.
void GadgetGraphicsItem::paintBar(QPainter *painter) const
{
    const QRect br = boundingRect().toRect();
    painter->setPen(thinPen(Qt::black, m_selected ? 3 : 1));
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->drawRect(br);
    const int L = barLength(nullptr);
    const int inset = m_selected ? 2 : 1;
    const int fill = L - 2 * inset;
    if (L > 0 && fill > 0) {
        painter->setPen(thinPen(Qt::green));
        painter->setBrush(QBrush(Qt::green, Qt::SolidPattern));
        if (m_vertical)
            painter->drawRect(QRect(br.left() + inset, br.top() + br.height() - inset - fill,
                                    br.width() - 2 * inset, fill));
        else
            painter->drawRect(QRect(br.left() + inset, br.top() + inset, fill, br.height() - 2 * inset));
    }
    painter->setPen(thinPen(Qt::black));
    const QString value = m_decimals != 0 ? QString::number(sampleNumber(m_value) / m_divider, 'f', 2)
                                          : QString::number(qint64(sampleNumber(m_value)));
    if (m_vertical) {
        const QRect text(br.center().x() - br.height() / 2, br.top() + br.height() / 2 - 14, br.height(),
                         br.width());
        painter->drawText(text, Qt::AlignHCenter, QStringLiteral("%1\n%2").arg(value, m_unit));
    } else {
        painter->drawText(br, Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom,
                          QStringLiteral("%1 %2").arg(value, m_unit));
    }
}

// Each grid value is put into m_value in turn and run through barLength, so the lines follow the
// same linear or ln mapping; the value is restored at the end. Minimum 0 and maximum 250 give step
// 25 and lines at 0 .. 225.
void GadgetGraphicsItem::paintGrid(QPainter *painter, const QRect &area)
{
    const double span = m_maximum - m_minimum;
    double step = span >= 10 ? std::floor(span / 10) : span / 10;
    if (step <= 0)
        step = 1;
    painter->setPen(thinPen(Qt::gray));
    const QVariant kept = m_value;
    for (int i = 0; i < 10; ++i) {
        const double gridValue = m_minimum + i * step;
        m_value = gridValue;
        const int y = area.bottom() - barLength(painter);
        painter->drawLine(area.left(), y, area.right(), y);
        if (m_scale == GadgetFieldDesc::ScaleLinear || i == 0 || i == 1 || i == 9)
            painter->drawText(QPoint(int(boundingRect().left()) + 5, y),
                              QString::number(gridValue / m_divider, 'f', 2));
    }
    m_value = kept;
}

// m_value and m_valueTime are overwritten with each drawn sample and keep the last one in history
// order. The hovered sample is matched by time, so with equal times the last match wins.
// m_labelRect stores the time label size for later plotArea(nullptr) calls.
void GadgetGraphicsItem::paintGraph(QPainter *painter)
{
    const QRect area = plotArea(painter);
    painter->setPen(thinPen(Qt::black));
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->drawRect(boundingRect());
    painter->setPen(thinPen(Qt::gray));
    painter->drawRect(area);
    if (!m_history || m_history->isEmpty())
        return;
    updateWindow();
    paintGrid(painter, area);
    QPoint previous;
    bool havePrevious = false;
    const GadgetSample *hovered = nullptr;
    QPoint hoveredPoint;
    for (const GadgetSample &s : *m_history) {
        if (s.time < m_windowStart)
            continue;
        m_value = s.value;
        m_valueTime = s.time;
        const QPoint p(pointX(area, s.time), area.bottom() - barLength(painter));
        painter->setPen(thinPen(Qt::black));
        if (havePrevious)
            painter->drawLine(previous, p);
        painter->drawRect(QRect(QPoint(p.x() - 2, p.y() - 2), QPoint(p.x() + 1, p.y() + 1)));
        if (m_hasHovered && s.time == m_hoveredTime) {
            hovered = &s;
            hoveredPoint = p;
        }
        previous = p;
        havePrevious = true;
    }
    if (!hovered)
        return;
    painter->setPen(thinPen(Qt::red));
    painter->setBrush(QBrush(Qt::red, Qt::SolidPattern));
    painter->drawRect(QRect(QPoint(hoveredPoint.x() - 2, hoveredPoint.y() - 2),
                            QPoint(hoveredPoint.x() + 1, hoveredPoint.y() + 1)));
    painter->drawLine(hoveredPoint.x(), area.top(), hoveredPoint.x(), area.bottom());
    const QFontMetrics fm = painter->fontMetrics();
    // Clamps the label so it stays within the area horizontally, with the value drawn above the
    // area and the time below it.
    auto labelAt = [&](const QString &text, bool above) {
        const QSize size = fm.size(0, text);
        int left = qBound(area.left(), hoveredPoint.x() - size.width() / 2,
                          qMax(area.left(), area.right() - size.width()));
        const int top = above ? area.top() - size.height() : area.bottom();
        painter->drawText(QRect(QPoint(left, top), size), Qt::AlignCenter, text);
        return size;
    };
    labelAt(QString::number(sampleNumber(hovered->value) / m_divider, 'f', 4), true);
    m_labelRect = QRect(QPoint(0, 0), labelAt(timeLabel(hovered->time), false));
}
