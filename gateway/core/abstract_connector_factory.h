#pragma once

#include <QString>
#include <QtGlobal>

namespace zgw {

class AbstractConnector;
class OperatorPrompt;
class TelbusConfigData;
struct can_transport;

// The seam through which the routing core gets its connectors. The concrete factory lives with
// the connectors (gateway/connectors), so the core never depends on them; tests hand in their own.
class AbstractConnectorFactory
{
public:
    struct Result
    {
        AbstractConnector *connector = nullptr;
        // What the build has to say ("... hw-interface will be used." or why hardware is absent).
        // The routing core reports it only when it differs from the previous build's, so a retry
        // every second does not repeat it.
        QtMsgType severity = QtInfoMsg;
        QString diagnostic;
    };

    virtual ~AbstractConnectorFactory() = default;

    // The operator prompt that start-up built (widget or headless form), handed to every connector
    // that may ask or tell the operator something. Null: nobody is asked.
    void setOperatorPrompt(OperatorPrompt *prompt) { operatorPrompt_ = prompt; }
    OperatorPrompt *operatorPrompt() const { return operatorPrompt_; }

    // Builds the connector that the configuration's Interface names and opens it: its guiEnabled
    // is set before it is opened; a CAN connector is attached to `transport` (which opens it), any
    // other gets `transport` for its deliveries and is opened here. Never returns a null connector: without
    // hardware the result is a NullReader. The caller owns the connector (releasing it with deleteLater).
    // Never opens a dialog when guiEnabled is false, and never a modal one on the retry path.
    virtual Result createConnector(const TelbusConfigData &config, bool guiEnabled,
                                   can_transport *transport) = 0;

    // At the end of the run, before the error log closes: the logs that outlive a connector (the
    // radio frame logs) close, so that what they left out is said where it is still written.
    virtual void closeLogs() {}

private:
    OperatorPrompt *operatorPrompt_ = nullptr;
};

} // namespace zgw
