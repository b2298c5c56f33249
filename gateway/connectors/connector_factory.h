#pragma once

#include "abstract_connector_factory.h"

// Turns the configuration's Interface into a connector (see AbstractConnectorFactory). Rows whose
// connector is not part of this build yet give a NullReader with a diagnostic; the routing core
// keeps retrying, so they start working as soon as their row is filled in.
//
//   contains "UsbTin"      USB serial CAN adapter
//   contains "SocketCAN"   Qt Serial Bus SocketCAN device
//   contains "virtualcan"  Qt Serial Bus virtual CAN bus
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
};
