#pragma once

#include <QString>
#include <QStringList>

// The look and meaning of one gadget input or output, as a description file gives it.
struct GadgetFieldDesc
{
    enum VisualStyle
    {
        StyleNone = 0,
        StyleLed = 1,
        StyleFrame = 2,
        StyleBar = 3,
        StyleGraph = 4
    };
    enum Kind
    {
        KindInput = 1,
        KindOutput = 2
    };
    enum Scale
    {
        ScaleLinear = 0,
        ScaleLn = 1
    };

    int visualStyle = StyleNone;
    int kind = 0;
    int scale = ScaleLinear;
    QString fieldName;
    QString alias;
    QString unit;
    int posX = 0;
    int posY = 0;
    int cornerX = 0;
    int cornerY = 0;
    int maximum = 100;
    int minimum = 0;
    int decimals = 0;
    int divider = 1;
    int timeTrailSec = 0;
    bool vertical = false;
    QString expression;
    QStringList names;

    // Back to a fresh record; the field name is kept.
    void reset();

    // "led", "frame", "bar" (and "graph" where allowGraph) give their style; any other word
    // leaves `current`.
    static int styleFromWord(const QString &word, int current, bool allowGraph);
    // "ln" is logarithmic, any other word linear.
    static int scaleFromWord(const QString &word);
    // "x,y" split at the first comma; without a comma both come from the whole text. A part that
    // is not a number gives 0.
    static void parsePosition(const QString &text, int *x, int *y);
};
