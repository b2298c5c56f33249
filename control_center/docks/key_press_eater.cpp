#include "key_press_eater.h"

#include "repeat_list_rules.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

KeyPressEater::KeyPressEater(QObject *parent) : QObject(parent) {}

bool KeyPressEater::eventFilter(QObject *watched, QEvent *event)
{
    // A key press reaches the filter once for the window and once per widget on its way: only
    // the widget deliveries count, so one press acts once.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_QuoteLeft)
        return QObject::eventFilter(watched, event);
    if (!m_mainWindow || QApplication::activeWindow() != m_mainWindow)
        return false;
    if (RepeatListRules::takesText(QApplication::focusWidget()))
        return false;
    if (!key->isAutoRepeat())
        emit signalKeyRepeatLast();
    return true;
}
