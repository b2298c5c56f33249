#include "callsign_table.h"

#include <QTableWidget>

void CallsignTable::fill(QTableWidget *table, const QStringList &callsigns)
{
    table->clearContents();
    table->setRowCount(0);
    table->setColumnCount(1);
    // All rows at once: a scan may find hundreds of thousands of callsigns.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    table->setRowCount(callsigns.size());
    for (int row = 0; row < callsigns.size(); ++row) {
        // Text from the air: plain text, never rich.
        auto *item = new QTableWidgetItem(callsigns.at(row));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        table->setItem(row, 0, item);
    }
    table->setSortingEnabled(sorting);
}

QStringList CallsignTable::chosen(const QTableWidget *table)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, 0);
        if (item && item->checkState() != Qt::Unchecked)
            out << item->text();
    }
    return out;
}
