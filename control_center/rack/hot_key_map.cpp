/*
 * assign scans the digit keys upward and takes the first free one; remove frees every digit held
 * by the given button.
 */
#include "hot_key_map.h"

int HotKeyMap::assign(ZmtCommandButton *button)
{
    for (int key = Qt::Key_0; key <= Qt::Key_9; ++key) {
        if (!mKeys.contains(key)) {
            mKeys.insert(key, button);
            return key;
        }
    }
    return 0;
}

void HotKeyMap::remove(ZmtCommandButton *button)
{
    for (auto it = mKeys.begin(); it != mKeys.end();) {
        if (it.value() == button)
            it = mKeys.erase(it);
        else
            ++it;
    }
}
