#pragma once

#include "repeated_diagnostic.h"

#include <memory>

namespace zgw {

// The notes of the USB adapter connector.
struct UsbAdapterNotes
{
    // Every frame of a silent adapter misses its acknowledgement: a few lines a minute say so.
    RepeatedDiagnostic ackTimeout{QtWarningMsg};
    // The adapter may send its version line unasked, as often as it likes.
    RepeatedDiagnostic firmware{QtInfoMsg};
    // Likewise its kind, told when it changes and at every opening: an adapter that changes it at
    // will is counted in one note, whichever of the two lines it makes.
    RepeatedDiagnostic hwKind{QtWarningMsg};
};

// The notes of the SiDS forwarder of a radio connector.
struct SidsNotes
{
    // Frames not posted for want of a free request.
    RepeatedDiagnostic notPosted{QtWarningMsg};
    // Requests that ended without a whole reply.
    RepeatedDiagnostic ended{QtCriticalMsg};
    // A URL that makes no request, a post libcurl refuses at once, a server's certificate.
    RepeatedDiagnostic invalidUrl{QtWarningMsg};
    RepeatedDiagnostic refused{QtCriticalMsg};
    RepeatedDiagnostic certificate{QtCriticalMsg};
};

// The notes of the links that the routing core rebuilds every second while they fail, held by what
// outlives their connectors (the connector factory) and handed to each connector it builds, as
// CanErrorFrameNotes are: notes of a connector's own would write their free lines again at every
// rebuild. Each is made when first asked for, once the application exists, so that what it counts
// is written before the error log closes. GUI thread only.
class KeptLinkNotes
{
public:
    std::shared_ptr<UsbAdapterNotes> usbAdapter();
    // An engine that stops reading refuses every frame sent to it (AX25_interface).
    std::shared_ptr<RepeatedDiagnostic> radioRefused();
    // Every datagram the UDP link receives (UDP_PacketSender).
    std::shared_ptr<RepeatedDiagnostic> udpDatagrams();
    // The SiDS forwarder's lines (AX25_connector).
    std::shared_ptr<SidsNotes> sids();

private:
    std::shared_ptr<UsbAdapterNotes> m_usbAdapter;
    std::shared_ptr<RepeatedDiagnostic> m_radioRefused;
    std::shared_ptr<RepeatedDiagnostic> m_udpDatagrams;
    std::shared_ptr<SidsNotes> m_sids;
};

} // namespace zgw
