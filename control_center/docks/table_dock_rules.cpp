/*
 * Holds the table docks' decisions as static functions with no state. They decide which rows a
 * depth limit removes, which records a rack menu may take, which file a save name writes and which
 * message box reports a validation. Tests call them directly with plain arguments.
 */
#include "table_dock_rules.h"

#include "read_only_table_model.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

TableDockRules::RowRange TableDockRules::trimRange(uint maxDepth, int rows, int currentRow)
{
    // No current row, no limit, or no more rows than the limit gives an empty range; for example,
    // depth 100 with 100 rows removes nothing.
    if (currentRow < 0 || maxDepth == 0 || rows <= 0 || uint(rows) <= maxDepth)
        return {};
    // A current row 0 stays pinned on top, so removal starts just behind it.
    const int first = currentRow == 0 ? 1 : 0;
    // A deep table sheds a batch at once, as the model's own trim does.
    const qint64 surplus = qint64(rows) - qint64(maxDepth) + ReadOnlyTableModel::trimSlack(maxDepth);
    // For 120 rows, depth 100 and current row 0, first is 1 and count is min(20 plus the slack,
    // 119); the cap keeps the range inside the table.
    return {first, int(std::min<qint64>(surplus, rows - first))};
}

QList<TelbusTableRecord *> TableDockRules::rackCommands(const QList<TelbusTableRecord *> &records)
{
    QList<TelbusTableRecord *> out;
    for (TelbusTableRecord *r : records) {
        // Null records and records without a description are skipped, as are those whose header
        // has no name and those whose description is an incoming data packet.
        if (!r || !r->packetDef || r->packetHeader.PacName.isEmpty() ||
            r->packetDef->PacType == TelbusPacketRecord::DATAIN)
            continue;
        out << r;
    }
    return out;
}

QString TableDockRules::tableFileName(const QString &chosen, const QString &extension)
{
    // With extension ".tbl", "dir/.tbl" gives empty, "run1" gives "run1.tbl", and "RUN1.TBL" stays
    // as typed.
    if (chosen.isEmpty() || QFileInfo(chosen).fileName().compare(extension, Qt::CaseInsensitive) == 0)
        return {};
    if (chosen.right(extension.size()).compare(extension, Qt::CaseInsensitive) != 0)
        return chosen + extension;
    return chosen;
}

TableDockRules::Message TableDockRules::validationResult(bool ackOrderOk, bool timeOk, int length,
                                                         const QString &tableKind)
{
    const QString total = tr("Total binary length is %1 bytes").arg(length);
    // Checked before the two flags, so an empty list reports emptiness even when a check failed.
    if (length == 0)
        return {OperatorDialogs::Kind::Warning, tr("List is empty")};
    if (!timeOk) {
        const QString text = tr("Validation failed! Check for time consistency.");
        // A negative length is no byte count, so the total line is left off.
        return {OperatorDialogs::Kind::Warning, length < 0 ? text : text + QLatin1Char('\n') + total};
    }
    if (!ackOrderOk) {
        const QString text = tr("Validation failed! Found ACK without anterior COMMAND");
        return {OperatorDialogs::Kind::Warning, length < 0 ? text : text + QLatin1Char('\n') + total};
    }
    if (length < 0)
        return {OperatorDialogs::Kind::Warning,
                tr("Validation failed! The %1 image cannot be built.").arg(tableKind)};
    return {OperatorDialogs::Kind::Information, tr("Validation success.") + QLatin1Char('\n') + total};
}
