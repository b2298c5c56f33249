/*
 * Small parsing helpers that turn description words and texts into GadgetFieldDesc values, plus a
 * reset that clears a record between fields.
 */
#include "gadget_field_desc.h"

void GadgetFieldDesc::reset()
{
    // Assigning a default-constructed record wipes every member, so the name is saved first and
    // put back afterwards.
    const QString keptName = fieldName;
    *this = GadgetFieldDesc();
    fieldName = keptName;
}

int GadgetFieldDesc::styleFromWord(const QString &word, int current, bool allowGraph)
{
    if (word == QLatin1String("led"))
        return StyleLed;
    if (word == QLatin1String("frame"))
        return StyleFrame;
    if (word == QLatin1String("bar"))
        return StyleBar;
    if (allowGraph && word == QLatin1String("graph"))
        return StyleGraph;
    return current;
}

int GadgetFieldDesc::scaleFromWord(const QString &word)
{
    return word == QLatin1String("ln") ? ScaleLn : ScaleLinear;
}

// For example "10, 20" gives 10 and 20, "7" gives 7 for both, and "a,5" gives 0 and 5.
void GadgetFieldDesc::parsePosition(const QString &text, int *x, int *y)
{
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma < 0) {
        *x = *y = text.trimmed().toInt();
        return;
    }
    *x = text.left(comma).trimmed().toInt();
    *y = text.mid(comma + 1).trimmed().toInt();
}
