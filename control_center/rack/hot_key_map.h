#pragma once

#include <QMap>

class ZmtCommandButton;

// The digits '0' to '9' that click the rack's command buttons. A new button takes the lowest
// digit that no button holds, so a digit never reaches another button than the one showing it.
class HotKeyMap
{
public:
    // The key given to the button, or 0 when all ten are taken.
    int assign(ZmtCommandButton *button);
    void remove(ZmtCommandButton *button);
    ZmtCommandButton *button(int key) const { return mKeys.value(key, nullptr); }
    QList<int> keys() const { return mKeys.keys(); }

private:
    QMap<int, ZmtCommandButton *> mKeys;
};
