#pragma once

#include <QTableView>

class QKeyEvent;

// The table view of every table dock: a few keys become signals for the dock around it. Keys
// that become a signal stop here, so one press acts once; the rest get the standard handling,
// which passes what it does not use (Return, Enter, Copy, Paste) on to the dock.
class TelbusTableView : public QTableView
{
    Q_OBJECT
public:
    enum class KeyAction
    {
        Delete,   // deletFromTableView
        PageUp,   // pgUpFromTableView
        PageDown, // pgDnFromTableView
        Swallow,  // nothing, not passed on
        Space,    // spaceClicked
        Standard  // the item view's own handling
    };

    explicit TelbusTableView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

    static KeyAction keyAction(const QKeyEvent *event);

signals:
    void deletFromTableView();
    void pgUpFromTableView();
    void pgDnFromTableView();
    void spaceClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void layOutAfterRemoval();
};
