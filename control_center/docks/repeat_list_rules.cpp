/*
 * Pure helpers for the repeat list: the clipboard texts of selected cells, the row that Repeat
 * uses, and whether a widget takes typed text.
 */
#include "repeat_list_rules.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

RepeatListRules::ClipboardTexts RepeatListRules::clipboardTexts(QModelIndexList cells)
{
    ClipboardTexts out;
    if (cells.isEmpty())
        return out;
    // Cells arrive in selection order. Sorting by row and then column means that "a" at (0,0), "c"
    // at (1,0) and "b" at (0,1) give the plain text "a\tb\nc", with one HTML table row per model
    // row.
    std::sort(cells.begin(), cells.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    out.html = QStringLiteral("<html><style>br{mso-data-placement:same-cell;}</style><table><tr><td>");
    for (int i = 0; i < cells.size(); ++i) {
        const QString text = cells.at(i).data(Qt::DisplayRole).toString();
        out.plain += text;
        out.html += text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        if (i + 1 == cells.size())
            break;
        if (cells.at(i + 1).row() == cells.at(i).row()) {
            out.html += QStringLiteral("</td><td>");
            out.plain += QLatin1Char('\t');
        } else {
            out.html += QStringLiteral("</td></tr><tr><td>");
            out.plain += QLatin1Char('\n');
        }
    }
    out.html += QStringLiteral("</td></tr>");
    return out;
}

int RepeatListRules::rowToRepeat(int rowCount, const QList<int> &selectedRows)
{
    if (rowCount <= 0)
        return -1;
    // Selected rows outside the list are skipped: with 3 rows and {5, 1} selected, row 1 is
    // repeated; when none is valid, row 0 is used.
    for (int row : selectedRows)
        if (row >= 0 && row < rowCount)
            return row;
    return 0;
}

bool RepeatListRules::takesText(const QWidget *widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
        qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    // A combo box counts only while it is editable.
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    return combo && combo->isEditable();
}
