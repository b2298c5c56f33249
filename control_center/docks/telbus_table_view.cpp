#include "telbus_table_view.h"

#include <QKeyEvent>

TelbusTableView::TelbusTableView(QWidget *parent) : QTableView(parent) {}

void TelbusTableView::setModel(QAbstractItemModel *model)
{
    // Only this class's own connection: the base class's handling of a removal (state, geometry,
    // accessibility) hangs on the same signal, and for the model it already shows the base
    // returns without connecting again.
    if (QAbstractItemModel *old = this->model())
        disconnect(old, &QAbstractItemModel::rowsRemoved, this, &TelbusTableView::layOutAfterRemoval);
    QTableView::setModel(model);
    // After the view's own handling of the removal.
    if (model)
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TelbusTableView::layOutAfterRemoval,
                Qt::UniqueConnection);
}

// Rows removed above the shown ones (the depth trim of a full History, scrolled to its newest
// row) leave the view scrolled past the end of the shorter table until its scroll range is next
// updated. A paint before that finds no row at the shown place, and the row header then paints
// every one of its rows: some 200 to 300 ms at 100,000 rows, each time the trim runs. The scroll
// range and position are brought up to date at once (a bounded step: it counts the rows that fit
// the viewport).
void TelbusTableView::layOutAfterRemoval()
{
    updateGeometries();
}

TelbusTableView::KeyAction TelbusTableView::keyAction(const QKeyEvent *event)
{
    if (event->matches(QKeySequence::Delete))
        return KeyAction::Delete;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrlOnly = mods == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        return ctrlOnly ? KeyAction::PageUp : KeyAction::Standard;
    case Qt::Key_Down:
        return ctrlOnly ? KeyAction::PageDown : KeyAction::Standard;
    case Qt::Key_G:
        return ctrlOnly ? KeyAction::Swallow : KeyAction::Standard;
    case Qt::Key_Space:
        return KeyAction::Space;
    default:
        return KeyAction::Standard;
    }
}

void TelbusTableView::keyPressEvent(QKeyEvent *event)
{
    switch (keyAction(event)) {
    case KeyAction::Delete:
        emit deletFromTableView();
        break;
    case KeyAction::PageUp:
        emit pgUpFromTableView();
        break;
    case KeyAction::PageDown:
        emit pgDnFromTableView();
        break;
    case KeyAction::Swallow:
        break;
    case KeyAction::Space:
        emit spaceClicked();
        break;
    case KeyAction::Standard:
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
}
