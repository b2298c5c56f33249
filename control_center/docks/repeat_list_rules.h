#pragma once

#include <QList>
#include <QModelIndexList>
#include <QString>

class QWidget;

// The repeat list's decisions as plain functions, tested without widgets.
class RepeatListRules
{
public:
    struct ClipboardTexts
    {
        QString html;
        QString plain;
    };
    // The cells in row then column order: an HTML table (cell texts escaped, line feeds as
    // "<br>") and tab-separated lines. Empty texts for no cells.
    static ClipboardTexts clipboardTexts(QModelIndexList cells);

    // The row that Repeat sends: the first selected row, else the first row; -1 for an empty list.
    static int rowToRepeat(int rowCount, const QList<int> &selectedRows);

    // A widget that takes typed text (line and text edits, spin boxes, editable combo boxes), so
    // that a key typed there is text, never a command.
    static bool takesText(const QWidget *widget);
};
