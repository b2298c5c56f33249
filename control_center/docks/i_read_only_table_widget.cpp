/*
 * Implements the read-only table dock. The constructor only forwards to the base, and paste is
 * refused only in the dock whose object name is the History title.
 */
#include "i_read_only_table_widget.h"

#include "dock_titles.h"

i_ReadOnlyTableWidget::i_ReadOnlyTableWidget(const QString &title, QSharedPointer<TelbusTableModel> model,
                                             QWidget *parent, Qt::WindowFlags flags)
    : i_TelbusTableWidget(title, model, parent, flags)
{
}

i_ReadOnlyTableWidget::~i_ReadOnlyTableWidget() = default;

bool i_ReadOnlyTableWidget::pasteAllowed() const
{
    return objectName() != DockTitles::history();
}
