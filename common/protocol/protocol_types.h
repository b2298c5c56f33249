#pragma once

// Registers the shared value types (telbus_message, AX25Header) with the meta-object system,
// so they can travel through queued connections and QVariant. Safe to call more than once.
void registerProtocolTypes();
