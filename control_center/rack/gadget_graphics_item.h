#pragma once

#include "gadget_field_desc.h"
#include "gadget_sample.h"

#include <QGraphicsItem>
#include <QJSValue>
#include <QSharedPointer>
#include <QVariant>

class GadgetScript;

// One led, frame, bar or time-window graph of a gadget's scene, with the script function that
// computes it when it shows an output.
class GadgetGraphicsItem : public QGraphicsItem
{
public:
    GadgetGraphicsItem(const GadgetFieldDesc &desc, GadgetScript *script);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // False when the value is the one shown already.
    bool setValue(const QVariant &value, qint64 time);
    QVariant value() const { return m_value; }
    qint64 valueTime() const { return m_valueTime; }

    // Parses the parameter names and evaluates the expression. A script error empties the
    // expression; a script that runs too long switches it off with a message.
    void compileExpression(GadgetScript *script);
    static QStringList parameterNames(const QString &expression);
    // The function's result for these arguments as a number; NaN without a function. A call that
    // runs too long switches the expression off.
    double compute(const QJSValueList &args);
    bool isComputable() const { return !m_function.isError() && !m_switchedOff; }
    // Lets go of the script engine and its function, before the engine is deleted; the item is
    // switched off.
    void dropScript();
    QStringList parameters() const { return m_parameterNames; }

    // Length of the filled part of a bar for value v along L pixels.
    static int barLengthFor(double v, int L, int scale, double minimum, double maximum);
    int barLength(QPainter *painter) const;
    QRect plotArea(QPainter *painter) const;
    void hoverAt(int x, int y);

    void setSelectedMark(bool on) { m_selected = on; }
    bool selectedMark() const { return m_selected; }
    void setLookupHistory(QSharedPointer<const GadgetHistory> history) { m_history = std::move(history); }
    void takeLookFrom(const GadgetGraphicsItem &other);

    int style() const { return m_style; }
    QString fieldName() const { return m_fieldName; }
    QString alias() const { return m_alias; }
    qint64 hoveredTime() const { return m_hoveredTime; }
    bool hasHoveredTime() const { return m_hasHovered; }

private:
    QRect rect() const { return QRect(m_x, m_y, m_width, m_height); }
    void paintBar(QPainter *painter) const;
    void paintGraph(QPainter *painter);
    void paintGrid(QPainter *painter, const QRect &area);
    int pointX(const QRect &area, qint64 time) const;
    void updateWindow();

    int m_x, m_y, m_width, m_height;
    int m_style, m_scale;
    bool m_vertical;
    double m_minimum, m_maximum;
    QSharedPointer<const GadgetHistory> m_history;
    QString m_unit;
    int m_decimals, m_divider;
    QRect m_labelRect;
    QString m_expression;
    QStringList m_parameterNames;
    QJSValue m_function;
    GadgetScript *m_script = nullptr;
    bool m_switchedOff = false;
    QString m_fieldName, m_alias;
    int m_timeTrailSec;
    QVariant m_value;
    qint64 m_valueTime = 0;
    qint64 m_windowEnd = 0, m_windowStart = 0;
    qint64 m_hoveredTime = 0;
    bool m_hasHovered = false;
    int m_mouseX = 0, m_mouseY = 0;
    bool m_selected = false;
};
