#pragma once

#include <QString>
#include <QtGlobal>

namespace zgw {

class AbstractConnector;
class TelbusConfigData;

// The connector factory's rows for the message-level links: the AX.25 radio link through an AGW
// Packet Engine or a KISS TNC, and the UDP message link. Each reads its keys from the current
// configuration (so a rebuild applies the operator's changes) and returns an unopened connector.
// Settings that cannot be used fall back to their defaults and are named in the diagnostic, which
// the routing core reports once, not at every retry.
class MessageLinkBuilder
{
public:
    struct Build
    {
        AbstractConnector *connector = nullptr;
        QtMsgType severity = QtInfoMsg;
        QString diagnostic;
    };

    static Build agwpe(const TelbusConfigData &config);
    static Build kiss(const TelbusConfigData &config);
    static Build udp(const TelbusConfigData &config);
};

} // namespace zgw
