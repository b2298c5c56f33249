/*
 * Builds a modal settings form from the file named at construction, lets the operator edit it, and
 * writes it back only after accept() finds no problem. The constructor loads TerminalSettings into
 * m_loaded and fills one line edit or check box per value. settings() copies m_loaded and
 * overwrites each edited field, so values without a field keep what was read. accept() either
 * shows every reason in a red label and stays open, or closes, after which the accepted signal
 * runs onAccepted to save.
 */
#include "c_settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CSettingsDialog::CSettingsDialog(QWidget *parent, const QString &fileName)
    : QDialog(parent), m_fileName(fileName)
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(tr("Settings"));
    setWindowModality(Qt::WindowModal);
    // Loaded once: every field below starts from this copy, and settings() later builds on it.
    m_loaded = TerminalSettings::load(fileName);
    const TerminalSettings &s = m_loaded;
    auto *top = new QVBoxLayout(this);

    auto *telnet = new QGroupBox(tr("Telnet Port"), this);
    auto *g1 = new QGridLayout(telnet);
    m_server = addEdit(g1, "ServerAddress", tr("IP address : port"), s.serverAddress);
    m_telnetEscape = new QCheckBox(tr("Telnet 0xFF escaping"), telnet);
    m_telnetEscape->setObjectName(QStringLiteral("cbTelnetEscape"));
    m_telnetEscape->setChecked(s.telnetEscape);
    // The check box spans both columns of a new last row, under the address edit and its label.
    g1->addWidget(m_telnetEscape, g1->rowCount(), 0, 1, 2);
    top->addWidget(telnet);

    auto *zmodem = new QGroupBox(tr("Zmodem"), this);
    auto *g2 = new QGridLayout(zmodem);
    m_windowSize = new QLineEdit(QString::number(s.windowSize), zmodem);
    m_windowSize->setObjectName(QStringLiteral("leWindowSize"));
    m_windowAllow = new QCheckBox(tr("Limit window size"), zmodem);
    m_windowAllow->setObjectName(QStringLiteral("cbWindowAllow"));
    m_windowAllow->setChecked(s.windowAllow);
    // The window-size edit and its check box share row 0, so the rows addEdit appends come after
    // them.
    g2->addWidget(m_windowSize, 0, 0);
    g2->addWidget(m_windowAllow, 0, 1);
    m_subpacket = addEdit(g2, "leSubpacketSize", tr("Subpacket size"), QString::number(s.subpacketSize));
    m_ackEvery =
        addEdit(g2, "leAckEveryBlockSize", tr("ACK every block size"), QString::number(s.ackEveryBlockSize));
    m_rxTimeout = addEdit(g2, "leRxTimeout", tr("Rx timeout, ms"), QString::number(s.rxTimeout));
    m_txLatency = addEdit(g2, "leTxLatency", tr("Tx latency, ms"), QString::number(s.txLatency));
    m_txBlock = addEdit(g2, "leTxBlockSize", tr("Tx block size"), QString::number(s.txBlockSize));
    top->addWidget(zmodem);

    auto *remote = new QGroupBox(tr("Remote paths"), this);
    auto *g3 = new QGridLayout(remote);
    m_photoRemote = addEdit(g3, "lePhotoDirRemote", tr("Photos "), s.photoDirRemote);
    m_thumbRemote = addEdit(g3, "leThumbDirRemote", tr("Thumbs "), s.thumbDirRemote);
    m_shot = addEdit(g3, "leShotShRemote", tr("Shot script"), s.shotShRemote);
    m_ext = addEdit(g3, "lePhotoExt", tr("Photo .ext"), s.photoExt);
    m_quality = addEdit(g3, "leEncodeQuality", tr("Quality"), s.encodeQuality);
    m_resolution = addEdit(g3, "leEncodeResolution", tr("Resolution"), s.encodeResolution);
    top->addWidget(remote);

    auto *local = new QGroupBox(tr("Local paths"), this);
    auto *g4 = new QGridLayout(local);
    m_photoLocal = addEdit(g4, "lePhotoDirLocal", tr("Photos"), s.photoDirLocal);
    m_thumbLocal = addEdit(g4, "leThumbDirLocal", tr("Thumbs"), s.thumbDirLocal);
    m_download = addEdit(g4, "leDownloadDirLocal", tr("Downloads"), s.downloadDirLocal);
    top->addWidget(local);

    m_problems = new QLabel(this);
    m_problems->setObjectName(QStringLiteral("lblProblems"));
    m_problems->setWordWrap(true);
    m_problems->setStyleSheet(QStringLiteral("color: #b00000"));
    m_problems->hide();
    top->addWidget(m_problems);

    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSettingsDialog::reject);
    top->addWidget(buttons);

    connect(m_windowAllow, &QCheckBox::stateChanged, this, &CSettingsDialog::on_cbWindowAllow_stateChanged);
    // Called once by hand after connecting, so the three dependent edits start enabled or disabled
    // to match the loaded windowAllow.
    on_cbWindowAllow_stateChanged(m_windowAllow->checkState());
    // accepted is emitted only from QDialog::accept, which accept() reaches only with no problems,
    // so the file is written only for settings that passed validation.
    connect(this, &QDialog::accepted, this, &CSettingsDialog::onAccepted);
    // Fixed at no less than 238 by 565 pixels, larger if the contents need it.
    setFixedSize(sizeHint().expandedTo(QSize(238, 565)));
}

QLineEdit *CSettingsDialog::addEdit(QGridLayout *grid, const char *name, const QString &label,
                                    const QString &text)
{
    // Parented to the group box that owns the grid; the edit goes in column 0 of a new row and its
    // label to its right in column 1.
    auto *edit = new QLineEdit(text, grid->parentWidget());
    edit->setObjectName(QLatin1String(name));
    const int row = grid->rowCount();
    grid->addWidget(edit, row, 0);
    grid->addWidget(new QLabel(label, grid->parentWidget()), row, 1);
    return edit;
}

void CSettingsDialog::on_cbWindowAllow_stateChanged(int arg1)
{
    // Anything but Unchecked enables, so a partly checked state counts as on; the rx, tx and block
    // fields stay enabled either way.
    const bool on = arg1 != Qt::Unchecked;
    m_windowSize->setEnabled(on);
    m_subpacket->setEnabled(on);
    m_ackEvery->setEnabled(on);
}

int CSettingsDialog::number(const QLineEdit *e)
{
    // A negative parse, which accept() reports as not a number, reads as 0 here; a valid number
    // passes unchanged.
    return qMax(0, TerminalSettings::parseNumber(e->text()));
}

TerminalSettings CSettingsDialog::settings() const
{
    TerminalSettings s = m_loaded; // keeps server_allow as read
    s.serverAddress = serverAddress();
    s.windowAllow = windowAllow();
    s.windowSize = windowSize();
    s.subpacketSize = subpacketSize();
    s.ackEveryBlockSize = ackEveryBlockSize();
    s.rxTimeout = rxTimeout();
    s.txLatency = txLatency();
    s.txBlockSize = txBlockSize();
    s.telnetEscape = telnetEscape();
    s.photoDirRemote = photoDirRemote();
    s.thumbDirRemote = thumbDirRemote();
    s.shotShRemote = shotShRemote();
    s.photoExt = photoExt();
    s.encodeQuality = encodeQuality();
    s.encodeResolution = encodeResolution();
    s.photoDirLocal = photoDirLocal();
    s.thumbDirLocal = thumbDirLocal();
    s.downloadDirLocal = downloadDirLocal();
    return s;
}

void CSettingsDialog::accept()
{
    QStringList problems;
    // The raw texts are checked here because settings() turns a bad text into 0 and could no
    // longer tell it from a typed 0.
    const QList<QLineEdit *> numbers{m_windowSize, m_subpacket, m_ackEvery,
                                     m_rxTimeout,  m_txLatency, m_txBlock};
    for (QLineEdit *e : numbers)
        if (TerminalSettings::parseNumber(e->text()) < 0)
            problems << tr("Not a number: \"%1\"").arg(e->text());
    TerminalSettings s = settings();
    QString host;
    quint16 port;
    if (!s.serverHostPort(host, port))
        problems << tr("The address must be host:port");
    // Every problem is collected, not only the first, so the label lists all reasons at once.
    problems += s.validate();
    if (!problems.isEmpty()) {
        m_problems->setText(problems.join(QLatin1Char('\n')));
        m_problems->show();
        // Returning without QDialog::accept keeps the dialog open and emits no accepted, so
        // nothing is saved.
        return;
    }
    // Cleared so problemText() is empty after an accept that passed.
    m_problems->clear();
    m_problems->hide();
    QDialog::accept();
}

void CSettingsDialog::onAccepted()
{
    // By now the dialog has closed, so a failed write is only logged; settings() is read again
    // from the fields, which still hold the accepted values.
    if (!settings().save(m_fileName))
        qWarning("CSettingsDialog: cannot write %s", qUtf8Printable(m_fileName));
}

QString CSettingsDialog::problemText() const
{
    return m_problems->text();
}
QString CSettingsDialog::serverAddress() const
{
    return m_server->text();
}
bool CSettingsDialog::windowAllow() const
{
    return m_windowAllow->isChecked();
}
// Each number getter goes through number(), so a text that is not a number yields 0.
int CSettingsDialog::windowSize() const
{
    return number(m_windowSize);
}
int CSettingsDialog::subpacketSize() const
{
    return number(m_subpacket);
}
int CSettingsDialog::ackEveryBlockSize() const
{
    return number(m_ackEvery);
}
int CSettingsDialog::rxTimeout() const
{
    return number(m_rxTimeout);
}
int CSettingsDialog::txLatency() const
{
    return number(m_txLatency);
}
int CSettingsDialog::txBlockSize() const
{
    return number(m_txBlock);
}
bool CSettingsDialog::telnetEscape() const
{
    return m_telnetEscape->isChecked();
}
QString CSettingsDialog::photoDirRemote() const
{
    return m_photoRemote->text();
}
QString CSettingsDialog::thumbDirRemote() const
{
    return m_thumbRemote->text();
}
QString CSettingsDialog::shotShRemote() const
{
    return m_shot->text();
}
QString CSettingsDialog::photoExt() const
{
    return m_ext->text();
}
QString CSettingsDialog::encodeQuality() const
{
    return m_quality->text();
}
QString CSettingsDialog::encodeResolution() const
{
    return m_resolution->text();
}
QString CSettingsDialog::photoDirLocal() const
{
    return m_photoLocal->text();
}
QString CSettingsDialog::thumbDirLocal() const
{
    return m_thumbLocal->text();
}
QString CSettingsDialog::downloadDirLocal() const
{
    return m_download->text();
}
