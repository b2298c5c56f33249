/*
 * Hands out the factory's kept notes: each is created on its first request and then returned as
 * the same shared object to every connector that asks.
 */
#include "kept_link_notes.h"

namespace zgw {

std::shared_ptr<UsbAdapterNotes> KeptLinkNotes::usbAdapter()
{
    if (!m_usbAdapter)
        m_usbAdapter = std::make_shared<UsbAdapterNotes>();
    return m_usbAdapter;
}

std::shared_ptr<RepeatedDiagnostic> KeptLinkNotes::radioRefused()
{
    if (!m_radioRefused)
        m_radioRefused = std::make_shared<RepeatedDiagnostic>(QtCriticalMsg);
    return m_radioRefused;
}

std::shared_ptr<RepeatedDiagnostic> KeptLinkNotes::udpDatagrams()
{
    // UDP datagrams are counted at info level, unlike the critical note for refused radio frames.
    if (!m_udpDatagrams)
        m_udpDatagrams = std::make_shared<RepeatedDiagnostic>(QtInfoMsg);
    return m_udpDatagrams;
}

std::shared_ptr<SidsNotes> KeptLinkNotes::sids()
{
    if (!m_sids)
        m_sids = std::make_shared<SidsNotes>();
    return m_sids;
}

} // namespace zgw
