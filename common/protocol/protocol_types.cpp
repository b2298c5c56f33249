/*
 * Registers three message value types with Qt's meta-type system, each under its own name, in one
 * call.
 */
#include "protocol_types.h"

#include "ax25_header.h"
#include "frame_records.h"
#include "telbus_message.h"

void registerProtocolTypes()
{
    qRegisterMetaType<telbus_message>("telbus_message");
    qRegisterMetaType<AX25Header>("AX25Header");
    qRegisterMetaType<tgs_telbus_to_app_t>("tgs_telbus_to_app_t");
}
