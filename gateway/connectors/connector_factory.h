#pragma once

#include "abstract_connector_factory.h"
#include "can_error_frame_notes.h"
#include "kept_link_notes.h"

#include <memory>

namespace zgw {

// Turns the configuration's Interface into a connector (see AbstractConnectorFactory). Missing
// hardware gives a NullReader with a diagnostic; the routing core keeps retrying.
//
//   contains "UsbTin"      USB serial CAN adapter, when its port is found (USBtinPortName,
//                          USBtinPortNameStrictly); attached to the CAN transport
//   contains "SocketCAN"   Qt Serial Bus SocketCAN device (SocketCANPortName, default "can0"),
//                          when the "socketcan" plugin lists an interface; attached
//   contains "virtualcan"  Qt's virtual CAN bus (SocketCANPortName), when the plugin is there;
//                          attached. Without the plugin the value goes on to the rows below.
//   contains "AGWPE"       AX.25 radio through an AGW packet engine
//   contains "KISSTCP"     AX.25 radio through a KISS TNC
//   equals "UDP"           UDP message link
//   equals "TEST"          TestConnector: accepts every message (tests and benchmarks only);
//                          TestConnectorLoopback "1" sends each one back as received
//   anything else          NullReader, "Incorrect HW interface selected!"
// Letter case is ignored throughout.
class ConnectorFactory : public AbstractConnectorFactory
{
public:
    Result createConnector(const TelbusConfigData &config, bool guiEnabled,
                           can_transport *transport) override;
    void closeLogs() override;

private:
    // Shared by every Serial Bus connector built here, so a link rebuilt each second under error
    // frames keeps counting in the same notes.
    std::shared_ptr<CanErrorFrameNotes> m_canErrorFrameNotes = std::make_shared<CanErrorFrameNotes>();
    // Likewise the notes of the USB adapter, the radio link and the UDP link.
    KeptLinkNotes m_linkNotes;
};

} // namespace zgw
