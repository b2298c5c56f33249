#pragma once

namespace zgw {

// The gateway's own version number, shown in the window title and the start message. The
// client/server protocol has its own version (101) in the frame records.
constexpr int kGatewayVersion = 149;

} // namespace zgw
