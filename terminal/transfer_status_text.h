#pragma once

#include <QString>

// The status bar's text of a running transfer. A receive's two forms (with a rate and, before the
// rate is known, with "---") list the bracketed settings in different orders, as operators know them.
class TransferStatusText
{
public:
    struct Params
    {
        int windowSize = 0;
        int subpacketSize = 0;
        int ackEvery = 0;
        bool windowAllowed = false;
        int rxTimeout = 0;
    };

    // Bytes per second moved since the start, not counting a resumed file's first startOffset bytes;
    // 0 when nothing can be said yet.
    static qint64 rate(qint64 done, qint64 startOffset, qint64 elapsedMs);
    // A rate of 0 or less gives the "---" form.
    static QString received(qint64 done, qint64 size, qint64 rate, const Params &p);
    static QString sent(qint64 done, qint64 size, qint64 rate);
};
