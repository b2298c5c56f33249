#pragma once

#include "disk_space_watch.h"
#include "photo_commands.h"
#include "received_text_decoder.h"
#include "terminal_settings.h"
#include "transfer_rate.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <memory>

namespace Ui {
class MainWindow;
}
class CTelnetClient;
class CZModem;
class QLabel;
class QProgressBar;
class TerminalPrompt;

// The terminal's window: a line terminal into a device shell behind a telnet bridge of the gateway,
// with ZMODEM/YMODEM transfers and the camera commands. The command lines it types are built by
// RemoteCommandLines and PhotoCommands; questions and failures go through a TerminalPrompt.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Without a prompt the window asks with dialogs. The settings file is read from the working
    // directory.
    explicit MainWindow(TerminalPrompt *prompt = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    void applyServerAddress(const QString &address, bool allow);
    void receiveIntoDirectory(const QString &directory);
    // How the free space under the traffic dump and the transfer log is told (tests inject it);
    // kept for every client and engine.
    void setDumpSpace(const DiskSpaceWatch::Settings &settings);
    // Lines (blocks) each pane keeps, the oldest going first; 0 keeps everything. A block of the
    // terminal pane holds at most LongLineBreaker's 4,096 characters, so the default bounds its text
    // to about 80 MB even under a flood of long lines. The transfer log pane gets a line for every
    // subpacket received: a download of gigabytes would otherwise keep gigabytes of lines.
    static constexpr int kPaneBlocks = 10000;
    void setPaneBound(int blocks);
    int paneBound() const;

    CTelnetClient *client() const { return m_client; }
    CZModem *engine() const { return m_engine; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    const TerminalSettings &settings() const { return m_settings; }
    // The result of the last transfer (15 complete, negative on failure), 0 before any.
    int lastTransferResult() const { return m_lastResult; }

    static const char *versionText() { return "v1.3.release"; }
    // SIGTERM, SIGINT and SIGHUP close every window on the event loop as the operator's close does (a
    // running transfer is cancelled on the wire and its log finished); the program then ends when
    // its last window has gone. Once per program, after the application object exists.
    static bool closeOnTerminationSignals();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

public slots:
    void slot_telnet_RX_message(QByteArray &message);
    void slot_telnet_RX_dropped(qint64 bytes);
    void slot_zmodem_TX_message(QByteArray &message);
    void slot_zmodem_log_text(QString &text);
    void slot_zmodem_start_file_receive();
    void slot_zmodem_start_file_send();
    void slot_zmodem_end_file_receive();
    void slot_zmodem_end_file_send();

    void on_sendButton_clicked();
    void on_resetButton_clicked();
    void on_receiveButton_clicked();
    void on_sendfileButton_clicked();
    void on_cancelButton_clicked();
    void on_pushButton_clicked();
    void on_clearLogButton_clicked();
    void on_ymodemCheckBox_stateChanged(int arg1);
    void on_settingsButton_clicked();
    void on_aboutButton_clicked();

    void on_shotButton_clicked();
    void on_ListPhotosButton_clicked();
    void on_encodeThumb_clicked();
    void on_tarThumbs_clicked();
    void on_receiveThumbsButton_clicked();
    void on_removePhotosButton_clicked();

private:
    void on_aboutQtDialog_clicked();
    void takeSettings(const TerminalSettings &s);
    void setTransferButtonsEnabled(bool enabled);
    void updateStatus();
    void showTransferCounts(bool receiving, qint64 done, qint64 total, qint64 rate);
    void finishTransferStatus(bool receiving);
    void reportTransfer(bool receiving, int result);
    void sendCommandLine(const QString &line);
    void showInPane(const QString &text);
    bool refusePhotoNames(const QStringList &names);
    PhotoCommands::Settings photoSettings() const;

    std::unique_ptr<Ui::MainWindow> ui;
    std::unique_ptr<TerminalPrompt> m_ownPrompt;
    TerminalPrompt *m_prompt = nullptr;
    QLabel *m_connLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_transferLabel = nullptr;
    CTelnetClient *m_client = nullptr;
    CZModem *m_engine = nullptr;
    ReceivedTextDecoder m_text;
    DiskSpaceWatch::Settings m_dumpSpace;

    TerminalSettings m_settings;
    bool m_allow = false;
    bool m_applied = false;
    bool m_addressUsable = false;
    QString m_addressText;
    QString m_host;
    quint16 m_port = 0;
    int m_tickMs = 200;
    TransferRate m_rate;
    int m_lastResult = 0;
    qint64 m_lastDone = 0;
    qint64 m_lastTotal = 0;
    bool m_cancelRequested = false;
    bool m_closing = false;
};
