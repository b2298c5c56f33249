#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// The application-wide repeat key (backquote): signalKeyRepeatLast, the key consumed. It acts
// only on a first press (never on auto-repeat), only while the main window is the active window
// and only when the focus is not in a field that takes text (there the backquote is typed).
class KeyPressEater : public QObject
{
    Q_OBJECT
public:
    explicit KeyPressEater(QObject *parent = nullptr);

    void setMainWindow(QWidget *window) { m_mainWindow = window; }

signals:
    void signalKeyRepeatLast();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_mainWindow;
};
