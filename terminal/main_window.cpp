/*
 * Builds the terminal window and wires one telnet client and one transfer engine to it, creating
 * both again whenever the applied bridge address or its allow flag changes. Received bytes reach
 * the pane only while no transfer is active: they are decoded, broken into bounded blocks and
 * appended at the end. While a transfer runs, the engine takes them and the window relays the
 * engine's outgoing data back to the client. A transfer runs inside the button handler that
 * started it, so the handler guards the engine with a QPointer. A 200 ms timer refreshes the
 * connection label and, during a transfer, the counts, rate and progress bar.
 */
#include "main_window.h"

#include "c_settings_dialog.h"
#include "c_telnet_client.h"
#include "c_z_modem.h"
#include "long_line_breaker.h"
#include "remote_command_lines.h"
#include "termination_signals.h"
#include "transfer_status_text.h"
#include "ui_main_window.h"
#include "widget_terminal_prompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {
const char kTitle[] = "Zelmont Zmodem Terminal";
} // namespace

MainWindow::MainWindow(TerminalPrompt *prompt, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), m_prompt(prompt)
{
    // Without a prompt from the caller the window owns a widget prompt, so m_prompt points at one
    // or the other from here on.
    if (!m_prompt) {
        m_ownPrompt.reset(new WidgetTerminalPrompt);
        m_prompt = m_ownPrompt.get();
    }
    ui->setupUi(this);
    // Both panes are bounded before any text can arrive.
    setPaneBound(kPaneBlocks);

    m_connLabel = new QLabel(this);
    m_connLabel->setObjectName(QStringLiteral("connectionLabel"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("transferProgress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_transferLabel = new QLabel(this);
    m_transferLabel->setObjectName(QStringLiteral("transferLabel"));
    ui->statusBar->addWidget(m_connLabel);
    ui->statusBar->addWidget(m_progress);
    ui->statusBar->addWidget(m_transferLabel);

    QStringList problems;
    // Problems found while loading are only logged, and the window starts with whatever settings
    // load returns.
    const TerminalSettings loaded = TerminalSettings::load(TerminalSettings::defaultFileName(), &problems);
    for (const QString &p : problems)
        qWarning("MainWindow: %s", qUtf8Printable(p));
    // takeSettings keeps the window's current address, so the loaded address takes effect only
    // through applyServerAddress, which also creates the client and engine.
    takeSettings(loaded);
    applyServerAddress(loaded.serverAddress, loaded.serverAllow);

    m_tickMs = 200;
    // The timer id is not kept; every timer event of this object runs updateStatus.
    startTimer(m_tickMs, Qt::CoarseTimer);
    setWindowTitle(QStringLiteral("Zelmont Telnet ") + QLatin1String(versionText()));
    // The filter is installed on the whole application so that Return and Enter in the output line
    // edit are seen in eventFilter; the destructor removes it again.
    qApp->installEventFilter(this);

    // These paths are relative, so the directories are made under the working directory.
    for (const char *dir : {"./downloads", "./photos", "./thumbs"})
        QDir().mkpath(QLatin1String(dir));
    updateStatus();
}

MainWindow::~MainWindow()
{
    // The engine is told to abort before the window's children, the engine among them, are
    // destroyed.
    qApp->removeEventFilter(this);
    if (m_engine)
        m_engine->abort();
}

bool MainWindow::closeOnTerminationSignals()
{
    // Not quit(): that would end a running transfer's own loop first, and it would end as failed
    // instead of cancelled.
    return TerminationSignals::install(qApp, [] { QApplication::closeAllWindows(); });
}

void MainWindow::takeSettings(const TerminalSettings &s)
{
    // Example: loading a file with a different address leaves m_settings.serverAddress at the old
    // value until applyServerAddress accepts the new one.
    const QString address = m_settings.serverAddress;
    const bool allow = m_settings.serverAllow;
    m_settings = s;
    // the address is applied separately and only then becomes the window's
    m_settings.serverAddress = address;
    m_settings.serverAllow = allow;
    // An existing client takes the new pacing and telnet mode at once, without reconnecting.
    if (m_client) {
        m_client->setTxLatency(s.txLatency);
        m_client->setTelnetMode(s.telnetEscape);
    }
}

void MainWindow::applyServerAddress(const QString &address, bool allow)
{
    QString host;
    quint16 port = 0;
    // A throwaway settings object lends TerminalSettings' own parsing of the address into host and
    // port.
    TerminalSettings probe;
    probe.serverAddress = address;
    const bool usable = probe.serverHostPort(host, port);

    // The typed text is kept for the status label even when nothing is rebuilt or the change is
    // refused.
    m_addressText = address;
    // Applying the same host, port, allow flag and usability again rebuilds nothing, so the
    // connection is kept; the first call always passes because m_applied starts false.
    if (m_applied && host == m_host && port == m_port && allow == m_allow && usable == m_addressUsable)
        return;
    if (m_engine && m_engine->isActive()) {
        // the transfer's loop is on the stack: never replace the engine under it
        qWarning("MainWindow: the bridge address is not changed during a transfer");
        return;
    }
    // From here the new values are the window's, even when no client is created below.
    m_applied = true;
    m_host = host;
    m_port = port;
    m_allow = allow;
    m_addressUsable = usable;
    m_settings.serverAddress = address;
    m_settings.serverAllow = allow;

    // The old client and engine are disconnected from the window first so no late signal reaches
    // it; deleteLater defers their deletion to the event loop, so a call of theirs still on the
    // stack can finish.
    if (m_client) {
        m_client->disconnect(this);
        m_client->deleteLater();
        m_client = nullptr;
    }
    if (m_engine) {
        m_engine->disconnect(this);
        m_engine->deleteLater();
        m_engine = nullptr;
    }
    // Partial characters held by the decoder belonged to the old connection.
    m_text.reset();
    // A disallowed or unusable address leaves no client and no engine, and the transfer and
    // command handlers then do nothing.
    if (!allow)
        return;
    if (!usable) {
        qWarning("MainWindow: unusable bridge address \"%s\"", qUtf8Printable(address));
        return;
    }

    m_client = new CTelnetClient(m_host, m_port, m_settings.txLatency, this);
    m_client->setTelnetMode(m_settings.telnetEscape);
    m_client->setDumpSpace(m_dumpSpace);
    // the dump's stop and resume lines go where the operator reads about files written
    connect(m_client, &CTelnetClient::signalDumpNotice, this,
            [this](const QString &text) { ui->logPlainTextEdit->appendPlainText(text); });
    m_client->connectToServer();
    // The window's slot is connected before the engine's, so it sees each message first and
    // returns at once while a transfer is active.
    connect(m_client, &CTelnetClient::signalTelnetRxMessage, this, &MainWindow::slot_telnet_RX_message);
    connect(m_client, &CTelnetClient::signalTelnetRxDropped, this, &MainWindow::slot_telnet_RX_dropped);
    m_engine = new CZModem(this);
    m_engine->setLogSpace(m_dumpSpace);
    // connected last: its result (the whole offer consumed) is the signal's result
    connect(m_client, &CTelnetClient::signalTelnetRxMessage, m_engine, &CZModem::slot_rx_message);
    // The engine is the context object, so this connection ends when the engine is deleted; the
    // lambda captures only the engine pointer.
    connect(
        m_client, &CTelnetClient::signalConnChanged, m_engine,
        [engine = m_engine](CTelnetClient::ConnState s) { engine->setCarrier(s == CTelnetClient::ConnOk); });
    connect(m_engine, &CZModem::signal_tx_message, this, &MainWindow::slot_zmodem_TX_message);
    // signalWritesDone lets the engine go on with an emission it holds (see
    // slot_zmodem_TX_message).
    connect(m_client, &CTelnetClient::signalWritesDone, m_engine, &CZModem::emissionsLeft);
    connect(m_engine, &CZModem::signal_log_text, this, &MainWindow::slot_zmodem_log_text);
    connect(m_engine, &CZModem::signal_start_file_receive, this, &MainWindow::slot_zmodem_start_file_receive);
    connect(m_engine, &CZModem::signal_end_file_receive, this, &MainWindow::slot_zmodem_end_file_receive);
    connect(m_engine, &CZModem::signal_start_file_send, this, &MainWindow::slot_zmodem_start_file_send);
    connect(m_engine, &CZModem::signal_end_file_send, this, &MainWindow::slot_zmodem_end_file_send);
    // The last progress figures are kept so finishTransferStatus can show them once the engine
    // stops reporting.
    connect(m_engine, &CZModem::signal_progress, this, [this](qint64 done, qint64 total) {
        m_lastDone = done;
        m_lastTotal = total;
    });
}

void MainWindow::setDumpSpace(const DiskSpaceWatch::Settings &settings)
{
    // Stored so that a client and engine created later by applyServerAddress get the same
    // settings.
    m_dumpSpace = settings;
    if (m_client)
        m_client->setDumpSpace(settings);
    if (m_engine)
        m_engine->setLogSpace(settings);
}

void MainWindow::setPaneBound(int blocks)
{
    // qMax turns a negative count into 0, which QPlainTextEdit takes as no bound.
    ui->inPlainTextEdit->setMaximumBlockCount(qMax(0, blocks));
    // the transfer log file, when on, keeps every line while the disk is above its floor
    ui->logPlainTextEdit->setMaximumBlockCount(qMax(0, blocks));
}

int MainWindow::paneBound() const
{
    // Only the terminal pane is read back; setPaneBound always sets both panes together.
    return ui->inPlainTextEdit->maximumBlockCount();
}

// ---------------------------------------------------------------- terminal pane and lines

void MainWindow::slot_telnet_RX_message(QByteArray &message)
{
    // While a transfer runs the bytes belong to the engine, and without an engine there is no
    // session to show.
    if (!m_engine || m_engine->isActive())
        return;
    const QString text = m_text.decode(message);
    if (text.isEmpty())
        return;
    showInPane(text);
}

// Bytes the client had to drop leave one line where they were: in the pane, or in the transfer log
// while a transfer runs and the pane shows nothing.
void MainWindow::slot_telnet_RX_dropped(qint64 bytes)
{
    // The count is formatted with English group separators, e.g. 1234567 becomes "1,234,567".
    const QString mark =
        QStringLiteral("[\u2026 %1 bytes not shown \u2026]").arg(QLocale(QLocale::English).toString(bytes));
    // a character cut by the hole is never joined with what follows it
    m_text.reset();
    if (!m_engine)
        return;
    if (m_engine->isActive()) {
        m_engine->logLine(mark);
        return;
    }
    // A block's length counts its closing separator, so a length above 1 means the last line
    // already holds text and the mark must start on a new line.
    const bool midLine = ui->inPlainTextEdit->document()->lastBlock().length() > 1;
    showInPane((midLine ? QStringLiteral("\n") : QString()) + mark + QLatin1Char('\n'));
}

// The pane's last block never grows past a bound (see LongLineBreaker), and the pane keeps a fixed
// scrollback of blocks: a device printing for hours must not take the machine's memory. Lines leave
// only by scrolling out of that bound, the oldest first (the document drops them after each insert,
// however many lines it brought); the traffic dump, when on, still holds every byte.
void MainWindow::showInPane(const QString &text)
{
    QPlainTextEdit *pane = ui->inPlainTextEdit;
    QTextDocument *doc = pane->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // The last block's length minus its separator is the column the breaker starts from, so a line
    // that goes on across chunks still breaks at the bound: with 4000 characters already there, a
    // 200-character chunk breaks after 96 more.
    cursor.insertText(LongLineBreaker::apply(text, doc->lastBlock().length() - 1));
    // The pane scrolls to the bottom after every insert, even when the operator has scrolled up.
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

void MainWindow::slot_zmodem_TX_message(QByteArray &message)
{
    // Without a client the engine's output is dropped.
    if (!m_client)
        return;
    // the engine's step waits, with the window live, until the paced write has let it go
    if (m_client->writeDelayed(message, true) > 0 && m_client->writesPending() && m_engine)
        m_engine->holdEmission(m_client->lastWriteSerial());
}

void MainWindow::slot_zmodem_log_text(QString &text)
{
    ui->logPlainTextEdit->appendPlainText(text);
}

void MainWindow::sendCommandLine(const QString &line)
{
    // The CR-LF and echo boxes are read at each send, so a change applies from the next line.
    if (m_client)
        m_client->sendLine(line, ui->crlfCheckBox->isChecked(), ui->echoCheckBox->isChecked());
}

void MainWindow::on_sendButton_clicked()
{
    sendCommandLine(ui->outLineEdit->text());
}

void MainWindow::on_resetButton_clicked()
{
    // The line sent is a single space.
    sendCommandLine(QStringLiteral(" "));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The key press is not consumed: after Send is clicked, the event still goes on to the base
    // filter and the edit.
    if (watched == ui->outLineEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            ui->sendButton->click();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- status

void MainWindow::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event)
    updateStatus();
}

void MainWindow::updateStatus()
{
    QString state;
    // Without a client, the label tells an allowed but unparsable address apart from a bridge that
    // is not in use.
    if (m_client)
        state = m_client->stateText();
    else if (m_allow && !m_addressUsable)
        state = QStringLiteral("Server: invalid address");
    else
        state = QStringLiteral("не используется");
    m_connLabel->setText(m_addressText + QStringLiteral(" : ") + state);

    // Transfer figures refresh only during a transfer; afterwards the figures left by
    // finishTransferStatus stay on show.
    if (!m_engine || !m_engine->isActive())
        return;
    const bool receiving = m_engine->isReceiving();
    const qint64 done = receiving ? m_engine->bytesReceived() : m_engine->bytesSent();
    const qint64 rate = m_rate.tick(done, m_engine->startOffset());
    showTransferCounts(receiving, done, m_engine->fileSize(), rate);
    m_progress->setValue(m_engine->progressPercent());
}

void MainWindow::showTransferCounts(bool receiving, qint64 done, qint64 total, qint64 rate)
{
    // A receive shows the window, subpacket, acknowledgement and timeout settings next to the
    // counts, while a send shows only counts and rate.
    if (receiving) {
        TransferStatusText::Params p;
        p.windowSize = m_settings.windowSize;
        p.subpacketSize = m_settings.subpacketSize;
        p.ackEvery = m_settings.ackEveryBlockSize;
        p.windowAllowed = m_settings.windowAllow;
        p.rxTimeout = m_settings.rxTimeout;
        m_transferLabel->setText(TransferStatusText::received(done, total, rate, p));
    } else {
        m_transferLabel->setText(TransferStatusText::sent(done, total, rate));
    }
}

// A transfer shorter than one tick would otherwise leave the previous figures on show.
void MainWindow::finishTransferStatus(bool receiving)
{
    // Without an engine the offset is taken as 0.
    const qint64 offset = m_engine ? m_engine->startOffset() : 0;
    showTransferCounts(receiving, m_lastDone, m_lastTotal, m_rate.final(m_lastDone, offset));
    // Example: 512 of 2048 bytes gives 25; qBound keeps the bar within 0 to 100 if done exceeds
    // total, and a zero total skips the division.
    if (m_lastTotal > 0)
        m_progress->setValue(int(qBound<qint64>(0, m_lastDone * 100 / m_lastTotal, 100)));
}

// ---------------------------------------------------------------- transfers

void MainWindow::setTransferButtonsEnabled(bool enabled)
{
    // Cancel is not in this list, so a running transfer can still be stopped.
    for (QWidget *w :
         {static_cast<QWidget *>(ui->receiveButton), static_cast<QWidget *>(ui->sendButton),
          static_cast<QWidget *>(ui->sendfileButton), static_cast<QWidget *>(ui->resetButton),
          static_cast<QWidget *>(ui->shotButton), static_cast<QWidget *>(ui->ListPhotosButton),
          static_cast<QWidget *>(ui->encodeThumb), static_cast<QWidget *>(ui->tarThumbs),
          static_cast<QWidget *>(ui->receiveThumbsButton), static_cast<QWidget *>(ui->removePhotosButton),
          static_cast<QWidget *>(ui->settingsButton)})
        w->setEnabled(enabled);
}

void MainWindow::slot_zmodem_start_file_receive()
{
    setTransferButtonsEnabled(false);
    // The previous transfer's figures are cleared and the rate clock starts again.
    m_lastDone = m_lastTotal = 0;
    m_rate.start();
}

void MainWindow::slot_zmodem_start_file_send()
{
    // A send starts exactly as a receive does.
    slot_zmodem_start_file_receive();
}

void MainWindow::slot_zmodem_end_file_receive()
{
    setTransferButtonsEnabled(true);
    finishTransferStatus(true);
    // what the shell prints next starts a fresh text stream
    m_text.reset();
}

void MainWindow::slot_zmodem_end_file_send()
{
    setTransferButtonsEnabled(true);
    finishTransferStatus(false);
    m_text.reset();
}

void MainWindow::on_receiveButton_clicked()
{
    receiveIntoDirectory(m_settings.downloadDirLocal);
}

void MainWindow::receiveIntoDirectory(const QString &directory)
{
    const QString name = ui->fileLineEdit->text().trimmed();
    const bool resume = ui->resumeCheckBox->isChecked();
    const bool overwrite = ui->overwriteCheckBox->isChecked();
    const bool ymodem = ui->ymodemCheckBox->isChecked();
    // The options are read first, but nothing is sent while there is no session or a transfer
    // already runs.
    if (!m_engine || !m_client || m_engine->isActive())
        return;
    RemoteCommandLines::Window w;
    w.allowed = m_settings.windowAllow;
    w.size = m_settings.windowSize;
    w.subpacket = m_settings.subpacketSize;
    w.ackEvery = m_settings.ackEveryBlockSize;
    // The lines that start the remote side go out before the local engine begins to receive.
    for (const QString &line : RemoteCommandLines::receiveCommand(name, ymodem, w))
        sendCommandLine(line);
    // Cleared before each transfer so that reportTransfer can tell the operator's cancel from a
    // failure.
    m_cancelRequested = false;
    // receiveFiles runs the whole transfer inside this call, so the engine can be deleted
    // meanwhile; the QPointer then reads null and no result is reported.
    QPointer<CZModem> engine = m_engine;
    const int result =
        engine->receiveFiles(resume, overwrite, ymodem, m_settings.rxTimeout, m_settings.ackEveryBlockSize,
                             TerminalSettings::localFolder(directory));
    if (engine)
        reportTransfer(true, result);
}

void MainWindow::on_sendfileButton_clicked()
{
    const bool resume = ui->resumeCheckBox->isChecked();
    const bool overwrite = ui->overwriteCheckBox->isChecked();
    const bool ymodem = ui->ymodemCheckBox->isChecked();
    const bool crlf = ui->crlfCheckBox->isChecked();
    // "*" rather than "*.*": names without a dot are files too
    const QString path = m_prompt->chooseFileToSend(this, tr("Select file to send"), tr("All files(*)"));
    // The file dialog comes before the session check, so it can appear even with no connection.
    if (path.isEmpty() || !m_engine || !m_client || m_engine->isActive())
        return;
    // A directory or a path that has gone is refused here, before any command reaches the device.
    if (!QFileInfo(path).isFile()) {
        m_prompt->showFailure(this, QLatin1String(kTitle),
                              tr("Cannot send %1: not a readable file.").arg(path));
        return;
    }
    sendCommandLine(RemoteCommandLines::sendCommand(ymodem, overwrite, resume));
    m_cancelRequested = false;
    QPointer<CZModem> engine = m_engine;
    // the path stays a QString: the engine opens it through QFile, which encodes it for the local
    // file system (QFile::encodeName), so any name the dialog offers can be opened
    const int window = m_settings.windowAllow ? m_settings.windowSize : 0;
    // Resume is dropped for YMODEM, and a window of 0 is passed when windowing is off.
    const int result = engine->sendFile(path, resume && !ymodem, window, ymodem, m_settings.rxTimeout,
                                        m_settings.txBlockSize, crlf);
    if (engine)
        reportTransfer(false, result);
}

void MainWindow::reportTransfer(bool receiving, int result)
{
    // Every result is kept for lastTransferResult, a complete one included.
    m_lastResult = result;
    if (result == CZModem::ResultComplete)
        return;
    const QString what = receiving ? tr("File receive") : tr("File send");
    // A transfer ended by Cancel or by closing the window is labelled cancelled, with no dialog,
    // whatever code the engine returned.
    if (m_cancelRequested || m_closing) {
        m_transferLabel->setText(tr("%1 cancelled").arg(what));
        return;
    }
    QString why;
    switch (result) {
    case CZModem::ResultTimeout:
        why = tr("the remote side did not answer within %1 ms").arg(m_settings.rxTimeout);
        break;
    case CZModem::ResultCarrierLost:
        why = tr("the connection to the bridge was lost");
        break;
    // For other codes the operator is sent to the log pane, where the engine's log lines appear.
    default:
        why = tr("see the File Transfer Log");
        break;
    }
    const QString text = tr("%1 failed: %2.").arg(what, why);
    m_transferLabel->setText(text);
    m_prompt->showFailure(this, QLatin1String(kTitle), text);
}

void MainWindow::on_cancelButton_clicked()
{
    if (m_engine) {
        // True only when a transfer was running; the cancel still goes to the engine either way.
        m_cancelRequested = m_engine->isActive();
        // what the transfer queued and did not send yet is dropped: its cancel emissions go next
        if (m_cancelRequested && m_client)
            m_client->discardPendingWrites();
        m_engine->cancel();
    }
}

void MainWindow::on_pushButton_clicked()
{
    if (m_engine)
        m_engine->sendBreak();
}

void MainWindow::on_clearLogButton_clicked()
{
    ui->logPlainTextEdit->clear();
}

void MainWindow::on_ymodemCheckBox_stateChanged(int arg1)
{
    // Checking YMODEM clears and disables the resume box, and unchecking it enables the box again.
    if (arg1 != Qt::Unchecked)
        ui->resumeCheckBox->setChecked(false);
    ui->resumeCheckBox->setEnabled(arg1 == Qt::Unchecked);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // a transfer runs inside the handler that started it: end it rather than leave it running unseen
    if (m_engine && m_engine->isActive()) {
        // m_closing makes reportTransfer label the ending as cancelled and skip the failure
        // dialog.
        m_closing = true;
        if (m_client)
            m_client->discardPendingWrites();
        m_engine->cancel();
    }
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------- settings and about

void MainWindow::on_settingsButton_clicked()
{
    CSettingsDialog dialog(this);
    // A rejected dialog changes nothing.
    if (dialog.exec() != QDialog::Accepted)
        return;
    takeSettings(dialog.settings());
    // The dialog's address is applied as allowed; an unchanged address keeps the current
    // connection.
    applyServerAddress(dialog.serverAddress(), true);
}

void MainWindow::on_aboutButton_clicked()
{
    auto *dialog = new QDialog(this);
    // The dialog is deleted when Ok closes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("About Zelmont Telnet..."));
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(dialog);
    auto *label = new QLabel(QStringLiteral("Zelmont Control Center 2.0\n\n") +
                                 tr("Zelmont Telnet\nVersion: %1").arg(QLatin1String(versionText())),
                             dialog);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto *aboutQt = new QPushButton(QStringLiteral("About Qt..."), dialog);
    aboutQt->setFixedWidth(80);
    layout->addWidget(aboutQt, 0, Qt::AlignHCenter);
    connect(aboutQt, &QPushButton::pressed, this, &MainWindow::on_aboutQtDialog_clicked);
    auto *row = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("Ok"), dialog);
    ok->setFixedWidth(80);
    row->addWidget(ok, 0, Qt::AlignHCenter);
    layout->addLayout(row);
    connect(ok, &QPushButton::pressed, dialog, &QDialog::close);
    dialog->show();
}

void MainWindow::on_aboutQtDialog_clicked()
{
    QMessageBox::aboutQt(this, QStringLiteral("Qt information"));
}

// ---------------------------------------------------------------- camera commands

PhotoCommands::Settings MainWindow::photoSettings() const
{
    // Gathers the remote directories, extension and encode options that the camera command
    // builders take.
    PhotoCommands::Settings s;
    s.photoDir = m_settings.photoDirRemote;
    s.thumbDir = m_settings.thumbDirRemote;
    s.ext = m_settings.photoExt;
    s.quality = m_settings.encodeQuality;
    s.resolution = m_settings.encodeResolution;
    return s;
}

bool MainWindow::refusePhotoNames(const QStringList &names)
{
    // An empty refusal means every name passed.
    const QString why = PhotoCommands::refusal(names);
    if (why.isEmpty())
        return false;
    m_prompt->showFailure(this, QLatin1String(kTitle), why);
    return true;
}

void MainWindow::on_shotButton_clicked()
{
    // The shot script path from the settings is sent as it stands.
    sendCommandLine(m_settings.shotShRemote);
}

void MainWindow::on_ListPhotosButton_clicked()
{
    QString error;
    // An empty line means the pattern was refused, and error then holds the reason.
    const QString line = PhotoCommands::listLine(photoSettings(), ui->lePhotoList->text(), &error);
    if (line.isEmpty()) {
        m_prompt->showFailure(this, QLatin1String(kTitle), error);
        return;
    }
    sendCommandLine(line);
}

void MainWindow::on_encodeThumb_clicked()
{
    const QStringList names = PhotoCommands::names(ui->lePhotoList->text());
    // Only the first name is checked because encodeLine uses only the first; the line goes into
    // the edit for the operator to send.
    if (names.isEmpty() || refusePhotoNames(names.mid(0, 1)))
        return;
    ui->outLineEdit->setText(PhotoCommands::encodeLine(photoSettings(), names));
}

void MainWindow::on_tarThumbs_clicked()
{
    const QStringList names = PhotoCommands::names(ui->lePhotoList->text());
    // An empty list passes the check, and tarLine then returns an empty line.
    if (refusePhotoNames(names))
        return;
    ui->outLineEdit->setText(PhotoCommands::tarLine(photoSettings(), names));
}

void MainWindow::on_receiveThumbsButton_clicked()
{
    const QStringList names = PhotoCommands::names(ui->lePhotoList->text());
    if (refusePhotoNames(names))
        return;
    // The receive name is set to the archive that tarLine creates, so Receive fetches that
    // archive.
    ui->fileLineEdit->setText(PhotoCommands::archiveName(names));
}

void MainWindow::on_removePhotosButton_clicked()
{
    const QStringList names = PhotoCommands::names(ui->lePhotoList->text());
    if (names.isEmpty() || refusePhotoNames(names))
        return;
    const PhotoCommands::Settings s = photoSettings();
    // Nothing is removed unless the operator confirms a question that lists both files of every
    // name.
    if (!m_prompt->confirm(this, QLatin1String(kTitle), PhotoCommands::removeQuestion(s, names)))
        return;
    // Two rm lines go out per name: the photo first, then the thumbnail.
    for (const QString &line : PhotoCommands::removeLines(s, names))
        sendCommandLine(line);
}
