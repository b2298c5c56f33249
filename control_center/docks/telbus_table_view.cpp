#include "telbus_table_view.h"

#include <QKeyEvent>

TelbusTableView::TelbusTableView(QWidget *parent) : QTableView(parent) {}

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
