// The main window's log import and History save, device profiles and orbital elements.
#include "main_window.h"

#include "callsign_table.h"
#include "device_profile.h"
#include "log_importer.h"
#include "read_only_table_model.h"
#include "sat_tle_downloader.h"
#include "telbus_config_data.h"
#include "telbus_history_dock_widget.h"
#include "telbus_log.h"
#include "tle_update_prompts.h"
#include "tree_model.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Until this runs, the importer, the profiles and the orbital-element prompts are null, so the
// log, profile and download slots below do nothing.
void MainWindow::setMessageLog(QSharedPointer<TelbusLog> log, TelbusDataModel *descriptions)
{
    m_log = std::move(log);
    // Imported messages enter the History as messages read from a file: shown, never live.
    m_importer.reset(
        new LogImporter(m_dialogs, [this](const LogImportMessage &m) { m_historyDock->takeImported(m); }));
    // A finished callsign scan opens the chooser through showCallsignChooser.
    connect(m_importer.get(), &LogImporter::callsignScanFinished, this, &MainWindow::showCallsignChooser);
    m_profiles.reset(new DeviceProfile(m_dialogs, m_tree.data(), descriptions));

    // The folder comes from the TleDir parameter, or ./resources/tle/ when there is no
    // configuration or the value is empty. A missing trailing separator is added, so data/tle
    // becomes data/tle/, while a folder ending in a backslash stays as it is.
    QString tleDir = m_config ? m_config->getParmValue(QStringLiteral("TleDir")) : QString();
    if (tleDir.isEmpty())
        tleDir = QStringLiteral("./resources/tle/");
    if (!tleDir.endsWith(QLatin1Char('/')) && !tleDir.endsWith(QLatin1Char('\\')))
        tleDir += QLatin1Char('/');
    // The address list file falls back the same way, to ./resources/custom_url.txt.
    QString urlFile = m_config ? m_config->getParmValue(QStringLiteral("TleUrlFile")) : QString();
    if (urlFile.isEmpty())
        urlFile = QStringLiteral("./resources/custom_url.txt");
    auto *tle = new SatTleDownloader(tleDir, urlFile, this);
    // The downloader is owned by the window and scans its folder once, here, before the prompts
    // are built on it.
    tle->scanTleFolder();
    m_tlePrompts = new TleUpdatePrompts(tle, m_dialogs, this);
}

void MainWindow::openLog()
{
    if (m_importer) {
        // The importer is told the current log file anew before each open, since that path follows
        // slot_current_regular_history_log_file_changed.
        m_importer->setOwnLogPath(m_currentLogFile);
        m_importer->openLog();
    }
}

void MainWindow::openLogCallsign()
{
    if (!m_importer)
        return;
    m_importer->setOwnLogPath(m_currentLogFile);
    // The scan reads in slices; its end opens the chooser.
    m_importer->openLogCallsign();
}

void MainWindow::showCallsignChooser(const QStringList &callsigns)
{
    // A log without callsigns still gets the (empty) chooser: its OK imports the lines without one.
    if (m_headless)
        return;
    // Built at the first scan's end and kept: each later scan refills the same table and shows the
    // same dialog again.
    if (!m_callsignDialog) {
        // Not modal in the event loop's sense: the import runs when the operator accepts.
        m_callsignDialog = new QDialog(this);
        m_callsignDialog->setWindowTitle(tr("Choose callsign"));
        m_callsignDialog->setWindowFlags(m_callsignDialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
        m_callsignDialog->setWindowModality(Qt::ApplicationModal);
        m_callsignDialog->resize(200, 300);
        auto *layout = new QVBoxLayout(m_callsignDialog);
        layout->addWidget(new QLabel(tr("Found callsigns in log file:")), 0, Qt::AlignLeft);
        m_callsignTable = new QTableWidget(0, 1);
        m_callsignTable->setHorizontalHeaderLabels({tr("Callsign")});
        m_callsignTable->setColumnWidth(0, 100);
        layout->addWidget(m_callsignTable);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        auto *ok = new QPushButton(tr("Ok"));
        auto *cancel = new QPushButton(tr("Cancel"));
        for (QPushButton *b : {ok, cancel}) {
            b->setFixedWidth(60);
            buttons->addWidget(b, 0, Qt::AlignRight);
        }
        layout->addLayout(buttons);
        connect(ok, &QPushButton::pressed, m_callsignDialog, &QDialog::accept);
        connect(cancel, &QPushButton::pressed, m_callsignDialog, &QDialog::reject);
        // Accepting through Ok imports the chosen callsigns; Cancel rejects and imports nothing.
        connect(m_callsignDialog, &QDialog::accepted, this, &MainWindow::slotCallsignDlgCloseAccept,
                Qt::UniqueConnection);
    }
    CallsignTable::fill(m_callsignTable, callsigns);
    m_callsignDialog->show();
}

void MainWindow::slotCallsignDlgCloseAccept()
{
    // The callsigns marked in the table are what gets imported; with no importer or no table
    // nothing happens.
    if (m_importer && m_callsignTable)
        m_importer->importCallsigns(CallsignTable::chosen(m_callsignTable));
}

void MainWindow::saveLog()
{
    // Writes out the rows of the shared History model through the importer.
    if (m_importer)
        m_importer->saveLog(*m_historyModel);
}

void MainWindow::saveProfile()
{
    if (m_profiles)
        m_profiles->saveProfile();
}

void MainWindow::loadProfile()
{
    if (m_profiles)
        m_profiles->loadProfile();
}

void MainWindow::slotDownloadTle()
{
    if (m_tlePrompts)
        m_tlePrompts->slotDownloadTle();
}
