#pragma once

#include "operator_dialogs.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

class TelbusTableRecord;

// The decisions of the table docks as plain functions, so they are tested without widgets.
class TableDockRules
{
    Q_DECLARE_TR_FUNCTIONS(i_EditableTable) // texts of the editable table docks

public:
    struct RowRange
    {
        int first = 0;
        int count = 0;
    };
    // Rows the depth trim removes, as one range, from a table of `rows` rows whose view has
    // `currentRow` current (-1: none, which trims nothing). The oldest rows go; a current row 0
    // stays on top and the rows behind it go. Depth 0 is unlimited.
    static RowRange trimRange(uint maxDepth, int rows, int currentRow);

    // The records "Add to rack" offers: those with a named packet description that is no reply.
    static QList<TelbusTableRecord *> rackCommands(const QList<TelbusTableRecord *> &records);

    // The file a chosen save name writes: the extension appended unless the name already ends in
    // it (any letter case); empty (save nothing) for no name or a file name that is only the
    // extension.
    static QString tableFileName(const QString &chosen, const QString &extension);

    struct Message
    {
        OperatorDialogs::Kind kind = OperatorDialogs::Kind::Information;
        QString text;
    };
    // The box that reports a validation: the first rule that applies, the time check first. A
    // negative length with both checks passed is a refusal too: no image of the `tableKind`
    // ("queue", "schedule") could be built.
    static Message validationResult(bool ackOrderOk, bool timeOk, int length, const QString &tableKind);
};
