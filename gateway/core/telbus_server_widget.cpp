/*
 * Builds the gateway's status window from the generated form and keeps it current through slots
 * called from the rest of the gateway. The constructor sets up the log view, the column widths and
 * the start time, and wires the about and connect buttons. Later slots update the hardware status,
 * the client table, the traffic counters and the log. Client rows are found again only by the id
 * text in the last column, so slotAddClient and slotDisconnected must both write that id as
 * QString::number.
 */
#include "telbus_server_widget.h"

#include "gateway_version.h"
#include "ui_telbus_server_widget.h"

#include <QDateTime>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidgetItem>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace zgw {

namespace {
// Table column indices, in the form's column order; the widths array in the constructor follows
// this same order.
enum Column
{
    ColName,
    ColAddress,
    ColStatus,
    ColDescription,
    ColConnected,
    ColId
};
} // namespace

TelbusServerWidget::TelbusServerWidget(QWidget *parent) : QWidget(parent), ui(new Ui::MainDialog)
{
    ui->setupUi(this);
    ui->textEdit->setReadOnly(true);
    ui->textEdit->setUndoRedoEnabled(false);
    // Once the log passes MaxLogParagraphs blocks, the document drops its oldest blocks from the
    // top, so long runs keep only the most recent lines.
    ui->textEdit->document()->setMaximumBlockCount(MaxLogParagraphs);
    // The client's own name is kept in the row but not shown.
    ui->tableWidget->setColumnHidden(ColDescription, true);
    // One width per Column value; the loop bound 6 matches both this array and the enum, so a new
    // column needs all three changed.
    const int widths[] = {80, 170, 70, 70, 230, 10};
    for (int c = 0; c < 6; ++c)
        ui->tableWidget->setColumnWidth(c, widths[c]);
    ui->label_started_at->setText(QDateTime::currentDateTimeUtc().toString(Qt::TextDate));
    setWindowTitle(tr("Zelmont Server v.%1").arg(kGatewayVersion));

    connect(ui->pushButton_about, &QPushButton::pressed, this, &TelbusServerWidget::slotShowAboutDialog);
    // The button's release is forwarded as the widget's own signal; reconnecting is up to whoever
    // listens to reconnect_from_button.
    connect(ui->pushButton_connect, &QPushButton::released, this, &TelbusServerWidget::reconnect_from_button);
}

TelbusServerWidget::~TelbusServerWidget() = default;

QTextEdit *TelbusServerWidget::getTextEdit() const
{
    return ui ? ui->textEdit : nullptr;
}

QPushButton *TelbusServerWidget::get_m_btnParms() const
{
    // The config button is exposed so the owner can wire it; the widget connects nothing to it.
    return ui->pushButton_config;
}

// Error and ready both leave the button reading "Disconnect", and only "not init" offers
// "Connect". An unknown value, for example 7, only logs "Hardware in unknown state! (7)" and
// leaves the button and the label as they were.
void TelbusServerWidget::hardwareStatusHandler(int state)
{
    switch (state) {
    case 1: // HW_NOTINIT
        qCritical("Hardware not init");
        ui->pushButton_connect->setText(tr("Connect"));
        ui->label_HW_status->setText(tr("Not init"));
        break;
    case 2: // HW_READY
        qInfo("Hardware ready");
        ui->pushButton_connect->setText(tr("Disconnect"));
        ui->label_HW_status->setText(tr("Ready"));
        break;
    case 0: // HW_ERROR
        qCritical("Hardware error occured");
        ui->pushButton_connect->setText(tr("Disconnect"));
        ui->label_HW_status->setText(tr("Error!"));
        break;
    default:
        qCritical().noquote() << QStringLiteral("Hardware in unknown state! (%1)").arg(state);
        break;
    }
}

void TelbusServerWidget::slotAddClient(const zgw::tgd_client_info_t &client)
{
    // A client without a socket still gets a row, with an empty address.
    QString address;
    if (client.socket) {
        const QString local = client.socket->localAddress().toString();
        address = local.mid(local.lastIndexOf(QLatin1Char(':')) + 1);
        // A plain IPv6 address keeps its colons.
        if (client.socket->localAddress().protocol() == QAbstractSocket::IPv6Protocol &&
            !client.socket->localAddress().toIPv4Address())
            address = local;
        address += QStringLiteral(" : ") + QString::number(client.socket->localPort());
    }
    QTableWidget *t = ui->tableWidget;
    // New rows go on top, so the newest client is listed first; this shifts every row index, which
    // is why removal searches by id instead of keeping row numbers.
    t->insertRow(0);
    t->setItem(0, ColName, new QTableWidgetItem(client.type_text));
    t->setItem(0, ColAddress, new QTableWidgetItem(address));
    t->setItem(0, ColStatus, new QTableWidgetItem(client.manager ? tr("Manager") : tr("Observer")));
    t->setItem(0, ColDescription, new QTableWidgetItem(client.name));
    t->setItem(0, ColConnected, new QTableWidgetItem(QDateTime::currentDateTimeUtc().toString(Qt::TextDate)));
    t->setItem(0, ColId, new QTableWidgetItem(QString::number(client.id)));
    qInfo().noquote() << QStringLiteral("TCP client #%1 approved.").arg(client.id);
}

void TelbusServerWidget::slotDisconnected(uint clientId)
{
    QTableWidget *t = ui->tableWidget;
    const QString idText = QString::number(clientId);
    // Stops at the first match from the top, so with duplicate ids only the newest row goes. An
    // unknown id leaves the table unchanged but is still logged.
    for (int row = 0; row < t->rowCount(); ++row) {
        const QTableWidgetItem *item = t->item(row, ColId);
        if (item && item->text() == idText) {
            t->removeRow(row);
            break;
        }
    }
    qInfo().noquote() << QStringLiteral("TCP client #%1 disconnected.").arg(clientId);
}

void TelbusServerWidget::setRxTelbusCount(quint64 value)
{
    ui->label_Rx_Telbus->setText(QString::number(value));
}

void TelbusServerWidget::setTxTelbusCount(quint64 value)
{
    ui->label_Tx_Telbus->setText(QString::number(value));
}

void TelbusServerWidget::setRxBytesCount(quint64 value)
{
    ui->label_Rx_bytes->setText(QString::number(value));
}

void TelbusServerWidget::setRxCurrentBytesCount(quint64 value)
{
    ui->label_Rx_buffer->setText(QString::number(value));
}

void TelbusServerWidget::setTxBytesCount(quint64 value)
{
    ui->label_Tx_bytes->setText(QString::number(value));
}

void TelbusServerWidget::setRxCANCount(quint64 value)
{
    ui->label_Rx_CAN->setText(QString::number(value));
}

void TelbusServerWidget::slotShowAboutDialog()
{
    // WA_DeleteOnClose frees the dialog when Ok closes it. show() returns at once, so the dialog
    // is modal but this call does not block.
    auto *box = new QDialog(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("aboutDialog"));
    box->setWindowTitle(tr("About Zelmont Server"));
    box->setModal(true);
    auto *layout = new QVBoxLayout(box);
    const QString devices =
        QStringLiteral(" \nOrbanek Quellbox 2.0 (any firmware)\n    - carrier speeds up to 1Mbit/s\n"
                       "    - real transfer speeds up to 200Kbit/s\n\nMEL-KAN sniffer (firmwares "
                       "since ver.0002)\n    - carrier speeds up to 1Mbit/s\n    - real transfer "
                       "speeds up to 1Mbit/s\n");
    // The version is put into the translated text, and the list of supported devices is appended
    // after it.
    auto *text = new QLabel(QStringLiteral("Zelmont Control Center 2.0\n\n") +
                                tr("Zelmont Server\nVersion: %1").arg(kGatewayVersion) +
                                tr("\n\nsupport devices: %1").arg(devices),
                            box);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto *aboutQt = new QPushButton(tr("About Qt..."), box);
    aboutQt->setFixedWidth(80);
    layout->addWidget(aboutQt, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    auto *ok = new QPushButton(tr("Ok"), box);
    ok->setFixedWidth(80);
    row->addWidget(ok, 0, Qt::AlignHCenter);
    layout->addLayout(row);
    connect(aboutQt, &QPushButton::pressed, this, &TelbusServerWidget::slotShowAboutQtDialog);
    connect(ok, &QPushButton::pressed, box, &QDialog::close);
    box->show();
}

void TelbusServerWidget::slotShowAboutQtDialog()
{
    QMessageBox::aboutQt(this, tr("Qt information"));
}

void TelbusServerWidget::appendText(const QString &text)
{
    // As plain text: append() would take a line holding a tag as rich text, so a peer's text
    // could shape the view (a "<br>" making a paragraph that reads as a line of its own).
    QTextEdit *edit = ui->textEdit;
    QScrollBar *bar = edit->verticalScrollBar();
    // Taken before inserting: the view follows new lines only if the user was already at the
    // bottom, so someone reading older lines is not pulled away.
    const bool atBottom = bar->value() >= bar->maximum();
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one empty block; inserting another one first would leave a
    // blank first line.
    if (!edit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    // The insert has raised the maximum, so the bar is moved to the new end.
    if (atBottom)
        bar->setValue(bar->maximum());
}

} // namespace zgw
