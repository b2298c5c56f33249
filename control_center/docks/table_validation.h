#pragma once

#include <QByteArray>

class TelbusTableModel;

// The checks of a queue or schedule table before it is sent: every row's send time computed
// (from now plus the model's time shift), the reply order, and the binary image with its length.
struct TableValidation
{
    bool ackOrderOk = true;
    bool timeOk = true;
    // The image size; 0 for an empty table, below 0 when no image could be built (a missing row,
    // more than 65535 rows, a send time beyond a signed 32-bit second count, too many bytes).
    int length = 0;
    QByteArray image;

    bool ok() const { return ackOrderOk && timeOk && length > 0; }

    static TableValidation of(TelbusTableModel *model);
};
