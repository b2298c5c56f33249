#pragma once

// Registers the shared value types (telbus_message, AX25Header, tgs_telbus_to_app_t) with the meta-object
// system, so they can travel through queued connections and QVariant. Safe to call more than once.
void registerProtocolTypes();
