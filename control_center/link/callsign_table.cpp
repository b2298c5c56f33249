#include "callsign_table.h"

#include <QTableWidget>

void CallsignTable::fill(QTableWidget *table, const QStringList &callsigns)
{
    table->clearContents();
    table->setRowCount(0);
    table->setColumnCount(1);
    for (const QString &callsign : callsigns) {
        const int row = table->rowCount();
        table->insertRow(row);
        // Text from the air: plain text, never rich.
        auto *item = new QTableWidgetItem(callsign);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        table->setItem(row, 0, item);
    }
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
