#pragma once

#include <QObject>

class OperatorDialogs;
class SatTleDownloader;

// The "Update TLE" action and its result boxes (all titled "TLE update"): the main window
// forwards its slots here.
class TleUpdatePrompts : public QObject
{
    Q_OBJECT

public:
    TleUpdatePrompts(SatTleDownloader *downloader, OperatorDialogs *dialogs, QObject *parent = nullptr);

public slots:
    void slotDownloadTle();
    void slotTleDownloadFinished(int nDownloaded, int nErrors);

private:
    SatTleDownloader *m_downloader = nullptr;
    OperatorDialogs *m_dialogs = nullptr;
};
