#pragma once

#include "i_telbus_table_widget.h"

// Base of the docks of tables that record what happened (History, "Repeat command"): rows are
// appended and dropped beyond the depth, never edited. Delete and Ctrl+Up/Down do nothing here.
class i_ReadOnlyTableWidget : public i_TelbusTableWidget
{
    Q_OBJECT
public:
    i_ReadOnlyTableWidget(const QString &title, QSharedPointer<TelbusTableModel> model,
                          QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~i_ReadOnlyTableWidget() override;

    // Pasted lines never enter the History: they would look like traffic that never travelled.
    bool pasteAllowed() const override;
};
