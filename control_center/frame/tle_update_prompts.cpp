/*
 * Turns the TLE downloader's start and finish into message boxes shown through OperatorDialogs. A
 * start is refused while a download runs, and the finish arrives through the signal connected in
 * the constructor.
 */
#include "tle_update_prompts.h"

#include "operator_dialogs.h"
#include "sat_tle_downloader.h"

TleUpdatePrompts::TleUpdatePrompts(SatTleDownloader *downloader, OperatorDialogs *dialogs, QObject *parent)
    : QObject(parent), m_downloader(downloader), m_dialogs(dialogs)
{
    connect(m_downloader, &SatTleDownloader::signalTleDownloadFinished, this,
            &TleUpdatePrompts::slotTleDownloadFinished);
}

void TleUpdatePrompts::slotDownloadTle()
{
    const QString title = tr("TLE update");
    if (m_downloader->isBusy()) {
        m_dialogs->information(title, tr("TLE update is already started and not finished yet!"));
        return;
    }
    // The messages tie -1 to an empty URL list and 0 to an invalid configuration. Any other result
    // shows no box here; the outcome comes later through slotTleDownloadFinished.
    const int result = m_downloader->startTleDownload();
    if (result == -1)
        m_dialogs->critical(title, tr("TLE update failed: URL list is empty!"));
    else if (result == 0)
        m_dialogs->critical(title, tr("TLE update failed: configuration is invalid, check Parameters!"));
}

void TleUpdatePrompts::slotTleDownloadFinished(int nDownloaded, int nErrors)
{
    const QString title = tr("TLE update");
    // For example, 0 downloaded and 3 errors is critical, 5 and 2 is a warning, and 0 and 0 counts
    // as a success with "total: 0".
    if (nDownloaded == 0 && nErrors > 0)
        m_dialogs->critical(title, tr("TLE update failed: %1 errors!").arg(nErrors));
    else if (nErrors > 0)
        m_dialogs->warning(
            title, tr("TLE updated with errors: %1 successful, %2 failed").arg(nDownloaded).arg(nErrors));
    else
        m_dialogs->information(title, tr("TLE update success, total: %1").arg(nDownloaded));
}
