#pragma once

#include <QObject>

class QMainWindow;

// The tab bars of tabbed docks show a dock's title as their tab's tool tip, and Qt takes that
// tool tip as rich text when a tag shows up. A rack's title is its name from a rack file: this
// filter shows every dock tab's tool tip of the window as the text it is.
class DockTabToolTips : public QObject
{
    Q_OBJECT
public:
    // Watches `window`, whose tab bars come and go as docks are tabbed; owned by the window.
    explicit DockTabToolTips(QMainWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
