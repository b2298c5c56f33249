#pragma once

#include "telbus_table_model.h"
#include "telbus_table_record.h"

#include <QList>
#include <QSharedPointer>
#include <QStringList>

// The notes of a model's rows, or of a list of records, joined with spaces: tests name rows by notes.
inline QString notesOf(const TelbusTableModel &model)
{
    QStringList out;
    for (int i = 0; i < model.count(); ++i)
        out << model.recordAtRow(i)->notes;
    return out.join(QLatin1Char(' '));
}

inline QString notesOf(const QList<QSharedPointer<TelbusTableRecord>> &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r->notes;
    return out.join(QLatin1Char(' '));
}
