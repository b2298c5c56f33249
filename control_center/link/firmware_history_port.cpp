/*
 * Anchors the port's defaulted destructor here; subclasses implement insertOutgoing.
 */
#include "firmware_history_port.h"

FirmwareHistoryPort::~FirmwareHistoryPort() = default;
