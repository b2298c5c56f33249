#include "null_reader.h"

namespace zgw {

NullReader::NullReader(QObject *parent) : AbstractConnector(parent) {}

// -1 never equals a dlen, so nothing sent through a NullReader ever counts as sent.
qint64 NullReader::sendMessage(const telbus_message &)
{
    return -1;
}

} // namespace zgw
