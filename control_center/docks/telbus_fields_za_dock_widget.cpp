/*
 * Shows one message for editing, either a packet template picked in the command tree or a record
 * from a table, and turns the edited values into commands. The two update slots fill the address
 * panel and replace the field area with a fresh PacketEditLayout, which owns the record being
 * edited. buildCommand reads the three address edits, pushes the editor values into that record
 * and encodes it. The action slots then emit a fresh copy to the queue, the schedule or the
 * server, or write the edits back into the table row shown. m_fieldLayout, m_currentRecord and the
 * shown-record key are shared by all of these.
 */
#include "telbus_fields_za_dock_widget.h"

#include "message_address_text.h"
#include "outside_text.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "za_dock.h"

#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The message as a table row shows it: id, addresses, length and bytes.
QByteArray messageKey(const TelbusTableRecord &rec)
{
    QByteArray key;
    // Each header word goes in low byte first: msg_id 0x1234 adds 0x34 then 0x12. The payload
    // bytes follow, so any changed byte gives a different key.
    for (quint16 v : {rec.msg.msg_id, rec.msg.src, rec.msg.dst, rec.msg.dlen})
        key.append(char(v & 0xFF)).append(char(v >> 8));
    return key + rec.data;
}

QLineEdit *addressEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setFixedSize(60, 25);
    return edit;
}

// Keeps a flag set for the length of one delivery.
class FlagScope
{
public:
    // Restores the saved value rather than false, so a nested scope leaves an outer one still set.
    explicit FlagScope(bool *flag) : m_flag(flag), m_old(*flag) { *flag = true; }
    ~FlagScope() { *m_flag = m_old; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool *m_flag;
    bool m_old;
};

} // namespace

TelbusFieldsZADockWidget::TelbusFieldsZADockWidget(const QString &title, QWidget *parent,
                                                   Qt::WindowFlags flags)
    : ZADockWidget(title, parent, flags)
{
    // The signals carry shared records; spies and queued connections need the type registered.
    qRegisterMetaType<QSharedPointer<TelbusTableRecord>>();
    // A relative path, resolved against the process's working directory.
    actionShow->setIcon(QIcon(QStringLiteral("resources/icons/info_12x24.png")));
    buildWidgets();
    createShortcuts();
}

TelbusFieldsZADockWidget::~TelbusFieldsZADockWidget() = default;

void TelbusFieldsZADockWidget::buildWidgets()
{
    m_mainGroup = new QGroupBox(tr("TelBus packet contents"), dockFrame);

    m_addressPanel = new QGroupBox(m_mainGroup);
    m_addressPanel->setMaximumWidth(190);
    m_descriptionLabel = new QLabel(m_addressPanel);
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setMaximumWidth(180);
    m_sourceLabel = new QLabel(m_addressPanel);
    m_destinationLabel = new QLabel(m_addressPanel);
    m_sourceEdit = addressEdit(m_addressPanel);
    m_destinationEdit = addressEdit(m_addressPanel);
    // The message id is read back like the addresses but cannot be changed here: never placed.
    m_messageIdLabel = new QLabel(tr("Message ID"), this);
    m_messageIdLabel->hide();
    // Its text is set by showAddresses and parsed by readHeader, so commands carry the message id
    // of the template or record shown.
    m_messageIdEdit = new QLineEdit(this);
    m_messageIdEdit->setFixedSize(80, 25);
    m_messageIdEdit->hide();
    auto *addressLayout = new QVBoxLayout(m_addressPanel);
    addressLayout->addWidget(m_descriptionLabel);
    addressLayout->addStretch();
    for (QWidget *w : {static_cast<QWidget *>(m_sourceLabel), static_cast<QWidget *>(m_sourceEdit),
                       static_cast<QWidget *>(m_destinationLabel), static_cast<QWidget *>(m_destinationEdit)})
        addressLayout->addWidget(w, 0, Qt::AlignLeft | Qt::AlignTop);
    m_addressPanel->hide(); // until the first template or record

    m_fieldArea = new QScrollArea(m_mainGroup);
    m_fieldArea->setFrameShape(QFrame::NoFrame);
    m_fieldArea->setWidgetResizable(true);

    m_buttonPanel = new QGroupBox(m_mainGroup);
    m_buttonPanel->setFixedWidth(125);
    m_updateButton = new QPushButton(tr("Update"), m_buttonPanel);
    m_updateButton->setToolTip(
        tr("Update command packet by values from Packet Fields Edit Doc Widget   Ctrl+W"));
    m_createButton = new QPushButton(tr("Create"), m_buttonPanel);
    m_createButton->setToolTip(tr("Send command to Zelmont Server or add to Queue if enabled    Enter"));
    m_scheduleButton = new QPushButton(tr("To Schedule"), m_buttonPanel);
    m_scheduleButton->setToolTip(tr("Add command to Schedule   Shift+Right"));
    m_serverButton = new QPushButton(tr("To Server"), m_buttonPanel);
    m_serverButton->setToolTip(tr("Send command directly to Server    Ctrl+G"));
    auto *buttonLayout = new QVBoxLayout(m_buttonPanel);
    buttonLayout->addStretch();
    for (QPushButton *b : {m_updateButton, m_createButton, m_scheduleButton, m_serverButton}) {
        // Every button stays off until a template or record is shown; the two update slots set
        // them for that message.
        b->setEnabled(false);
        buttonLayout->addWidget(b, 0, Qt::AlignRight);
    }
    connect(m_updateButton, &QPushButton::released, this, &TelbusFieldsZADockWidget::slotUpdateCmdInQue);
    connect(m_createButton, &QPushButton::released, this, &TelbusFieldsZADockWidget::slotPrepareCmd2Que);
    connect(m_scheduleButton, &QPushButton::released, this,
            &TelbusFieldsZADockWidget::slotPrepareCmd2Schedule);
    connect(m_serverButton, &QPushButton::released, this, &TelbusFieldsZADockWidget::slotPrepareCmd2Server);

    auto *mainLayout = new QHBoxLayout(m_mainGroup);
    mainLayout->addWidget(m_addressPanel);
    mainLayout->addWidget(m_fieldArea, 1);
    mainLayout->addWidget(m_buttonPanel);
    auto *frameLayout = new QVBoxLayout(dockFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_mainGroup);
}

// Each key has one owner: these act only while the focus is inside this dock, and a held key
// does not repeat them.
void TelbusFieldsZADockWidget::createShortcuts()
{
    const struct
    {
        QKeySequence keys;
        void (TelbusFieldsZADockWidget::*slot)();
    } shortcuts[] = {
        {QKeySequence(Qt::SHIFT + Qt::Key_Right), &TelbusFieldsZADockWidget::slotPrepareCmd2Schedule},
        {QKeySequence(Qt::CTRL + Qt::Key_G), &TelbusFieldsZADockWidget::slotPrepareCmd2Server},
        {QKeySequence(Qt::CTRL + Qt::Key_W), &TelbusFieldsZADockWidget::slotUpdateCmdInQue}};
    // Enter gets no shortcut here; keyPressEvent handles it, because its target depends on the
    // packet type.
    for (const auto &s : shortcuts) {
        auto *shortcut = new QShortcut(s.keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, s.slot);
    }
}

PacketEditLayout *TelbusFieldsZADockWidget::newFieldArea(bool withLayout)
{
    if (QWidget *old = m_fieldArea->takeWidget()) {
        // The old editors may be on the stack (a key or a click that led here).
        old->hide();
        old->deleteLater();
    }
    // A record that gets no layout leaves this null, so the action slots and key handling do
    // nothing for it.
    m_fieldLayout.clear();
    if (!withLayout)
        return nullptr;
    m_fieldsGroup = new QGroupBox(tr("Fields"));
    m_fieldsGroup->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_fieldsGroup.data(), &QWidget::customContextMenuRequested, this,
            &TelbusFieldsZADockWidget::slotHandleContextMenu);
    // The group takes the layout, and the scroll area then takes the group, so the next call here
    // removes and deletes both.
    auto *layout = new PacketEditLayout(-1, -1, -1);
    m_fieldsGroup->setLayout(layout);
    layout->setOperatorDialogs(m_dialogs);
    layout->setFileChoices(&m_fileChoices);
    // An unset clock is not passed on.
    if (m_clock)
        layout->setClock(m_clock);
    connect(layout, &PacketEditLayout::signalAddField2Graph, this, &TelbusFieldsZADockWidget::slotAdd2Graph);
    m_fieldArea->setWidget(m_fieldsGroup);
    m_addressPanel->show();
    // Published last, once the layout is fully wired.
    m_fieldLayout = layout;
    return layout;
}

void TelbusFieldsZADockWidget::showAddresses(quint32 src, quint32 dst, quint32 msgId)
{
    m_sourceEdit->setText(MessageAddressText::format(src));
    m_destinationEdit->setText(MessageAddressText::format(dst));
    m_messageIdEdit->setText(MessageAddressText::format(msgId));
}

// ---- showing ----

void TelbusFieldsZADockWidget::slotUpdateFromTreeItem(TreeItem *item)
{
    if (!item)
        return;
    // Remembered even when the item has no packet, although the display then stays as it was.
    m_currentItem = item;
    if (!item->packet)
        return;
    const bool command = item->packet->PacType == TelbusPacketRecord::COMMAND;
    // A template is no table row, so Update stays off; Create follows the queue setting, and
    // Schedule and Server take commands only.
    m_updateButton->setEnabled(false);
    m_createButton->setEnabled(m_queueEnabled);
    m_scheduleButton->setEnabled(command);
    m_serverButton->setEnabled(command);

    PacketEditLayout *layout = newFieldArea(true);
    layout->setPacketFromTreeItem(item);
    // Cleared so the next table record always rebuilds and Update refuses to write into a row.
    m_showingRecord = false;

    m_mainGroup->setTitle(item->data(0).toString());
    m_descriptionLabel->setText(item->packet->PacDesc);
    m_sourceLabel->setText(tr("Base station address"));
    m_destinationLabel->setText(tr("Device address"));
    const quint32 center = quint32(item->device.CenterAddr);
    const quint32 device = quint32(item->device.DevAddress);
    // A command's source is the center address and its destination the device; for other packets
    // the two are swapped.
    if (command)
        showAddresses(center, device, item->packet->PacId);
    else
        showAddresses(device, center, item->packet->PacId);
}

bool TelbusFieldsZADockWidget::sameAsShown(const RecordPtr &rec, bool updatable, QObject *owner) const
{
    // The message bytes are compared too, so a row with the same id whose content changed is shown
    // again.
    return m_showingRecord && rec == m_currentRecord && owner == m_recordOwner && m_fieldLayout &&
           m_fieldLayout->isUpdateable() == updatable && rec->treeLeaf && rec->treeLeaf == m_currentItem &&
           rec->recordId == m_shownRecordId && messageKey(*rec) == m_shownMessage;
}

void TelbusFieldsZADockWidget::slotUpdateFromTableRecord(QSharedPointer<TelbusTableRecord> rec,
                                                         bool is_updateable, QObject *pSender)
{
    if (m_deliveringSend || !rec)
        return;
    // Picking the same unchanged row from the same owner, with the same flag, keeps the editors
    // and any typing not yet used.
    if (sameAsShown(rec, is_updateable, pSender))
        return;
    m_currentItem = rec->treeLeaf;
    m_currentRecord = rec;
    m_recordOwner = pSender;
    m_showingRecord = true;
    m_shownRecordId = rec->recordId;
    m_shownMessage = messageKey(*rec);

    // A record without a tree leaf gets only the address panel; every send button stays off for
    // it.
    const bool mapped = rec->treeLeaf != nullptr;
    const bool command = rec->packetHeader.PacType == TelbusPacketRecord::COMMAND && mapped;
    m_createButton->setEnabled(m_queueEnabled && mapped);
    m_scheduleButton->setEnabled(command);
    m_serverButton->setEnabled(command);
    // Update needs a mapped command whose owner allows updates.
    m_updateButton->setEnabled(command && is_updateable);

    PacketEditLayout *layout = newFieldArea(mapped);
    // Shown here as well, since newFieldArea shows the panel only when it builds a layout.
    m_addressPanel->show();
    m_sourceLabel->setText(tr("Source address"));
    m_destinationLabel->setText(tr("Destination address"));
    const TelbusPacketRecord *description = mapped ? rec->treeLeaf->packet.data() : nullptr;
    m_mainGroup->setTitle(mapped ? rec->treeLeaf->data(0).toString() : QString());
    m_descriptionLabel->setText(description ? description->PacDesc : QString());
    // A record's addresses are shown as stored, not swapped by packet type.
    showAddresses(quint32(rec->srcAddress), quint32(rec->dstAddress), rec->packetHeader.PacId);
    // A message the map does not know gets no field editors.
    if (layout)
        layout->setPacketFromTableRecord(rec.data(), is_updateable);
}

// ---- building ----

bool TelbusFieldsZADockWidget::readHeader(Header *header) const
{
    const struct
    {
        QLineEdit *edit;
        quint16 *value;
        QString name;
    } parts[] = {{m_sourceEdit, &header->src, tr("Source address")},
                 {m_destinationEdit, &header->dst, tr("Destination address")},
                 {m_messageIdEdit, &header->msgId, tr("Message ID")}};
    // Parsed in order: source, destination, message id. The first bad edit logs and stops, and the
    // header may already hold the earlier values.
    for (const auto &p : parts) {
        const std::optional<quint16> v = MessageAddressText::parse(p.edit->text());
        if (!v) {
            qCritical().noquote() << tr("%1 \"%2\" is not a number from 0 to 0xFFFF; nothing is sent")
                                         .arg(p.name, OutsideText::escaped(p.edit->text()));
            return false;
        }
        *p.value = *v;
    }
    return true;
}

void TelbusFieldsZADockWidget::applyHeader(TelbusTableRecord *rec, const Header &header)
{
    // Both the record's address fields and its message header get the addresses, so they agree.
    rec->srcAddress = header.src;
    rec->dstAddress = header.dst;
    rec->msg.src = header.src;
    rec->msg.dst = header.dst;
    rec->packetHeader.PacId = header.msgId;
}

bool TelbusFieldsZADockWidget::encodeOrWarn(TelbusTableRecord *rec)
{
    QString problem;
    if (rec->encodeFields(nullptr, &problem))
        return true;
    // Descriptions keep some packets that no values can encode (a field beyond DataLen, for one):
    // the operator learns why the action did nothing.
    const TelbusPacketRecord &packet = rec->packetDef ? *rec->packetDef : rec->packetHeader;
    qWarning().noquote() << tr("Packet %1 (0x%2) of %3 cannot be encoded, so no command is made: %4")
                                .arg(OutsideText::escaped(packet.PacName))
                                .arg(packet.PacId, 0, 16)
                                .arg(OutsideText::escaped(packet.DevModel), problem);
    return false;
}

bool TelbusFieldsZADockWidget::layoutHasRecord() const
{
    // The guarded pointer turns null once the layout is deleted, so a layout already taken away
    // counts as none.
    return m_fieldLayout && m_fieldLayout->record();
}

// The packet type of the layout's description; -1 without one.
int TelbusFieldsZADockWidget::layoutPacketType() const
{
    if (!layoutHasRecord() || !m_fieldLayout->record()->packetDef)
        return -1;
    return m_fieldLayout->record()->packetDef->PacType;
}

TelbusFieldsZADockWidget::RecordPtr TelbusFieldsZADockWidget::buildCommand()
{
    if (!layoutHasRecord())
        return {};
    // The layout's own record is changed in place, so a later refusal leaves the header and status
    // already applied.
    RecordPtr rec = m_fieldLayout->record();
    if (rec->packetHeader.PacType != TelbusPacketRecord::COMMAND)
        return {};
    Header header;
    if (!readHeader(&header))
        return {};
    applyHeader(rec.data(), header);
    rec->status = TelbusTableRecord::WAITSEND;
    // A nonzero result means an editor refused its value; nothing is encoded then.
    if (m_fieldLayout->updatePacketFields() != 0)
        return {};
    if (!encodeOrWarn(rec.data()))
        return {};
    // Cleared last, so the copy that is sent carries no times from an earlier send.
    rec->clearTimes();
    return rec;
}

// ---- actions ----

void TelbusFieldsZADockWidget::slotPrepareCmd2Que()
{
    if (!m_fieldLayout)
        return;
    // Incoming data packets take the acknowledgement path instead.
    if (layoutPacketType() == TelbusPacketRecord::DATAIN) {
        slotPrepareCmd2QueACK();
        return;
    }
    if (const RecordPtr cmd = buildCommand())
        emit signalCmd2QueSend(RecordPtr::create(*cmd));
}

void TelbusFieldsZADockWidget::slotPrepareCmd2QueACK()
{
    if (!layoutHasRecord())
        return;
    RecordPtr rec = m_fieldLayout->record();
    Header header;
    if (!readHeader(&header))
        return;
    // Unlike buildCommand, there is no packet-type check, the direction is set to incoming and the
    // times are kept.
    rec->status = TelbusTableRecord::CREATED;
    applyHeader(rec.data(), header);
    rec->direction = TelbusTableRecord::DIR_IN;
    if (m_fieldLayout->updatePacketFields() != 0 || !encodeOrWarn(rec.data()))
        return;
    emit signalAck2QueAdd(RecordPtr::create(*rec));
}

void TelbusFieldsZADockWidget::slotPrepareCmd2Schedule()
{
    if (!layoutHasRecord() || m_fieldLayout->record()->packetHeader.PacType != TelbusPacketRecord::COMMAND)
        return;
    if (const RecordPtr cmd = buildCommand())
        emit signalCmd2ScheduleSend(RecordPtr::create(*cmd));
}

void TelbusFieldsZADockWidget::slotPrepareCmd2Server()
{
    const RecordPtr cmd = buildCommand();
    if (!cmd)
        return;
    auto copy = RecordPtr::create(*cmd);
    // Set only for the emit: a connection that runs directly and selects a table row during
    // delivery is ignored. A queued one runs after the flag is restored.
    FlagScope delivering(&m_deliveringSend);
    emit signalCmd2ServerSend(copy);
}

void TelbusFieldsZADockWidget::slotUpdateCmdInQue()
{
    // Writing back needs a record shown from a table whose owner allows updates.
    if (!layoutHasRecord() || !m_fieldLayout->isUpdateable() || !m_currentRecord || !m_showingRecord)
        return;
    const RecordPtr edited = m_fieldLayout->record();
    if (edited->packetHeader.PacType != TelbusPacketRecord::COMMAND)
        return;
    // Everything is checked on a copy first: a refused field leaves the table row untouched.
    Header header;
    if (!readHeader(&header) || m_fieldLayout->updatePacketFields() != 0)
        return;
    // A copy of the row, so an encoding refusal leaves the row unchanged.
    TelbusTableRecord updated(*m_currentRecord);
    updated.status = TelbusTableRecord::WAITSEND;
    applyHeader(&updated, header);
    updated.mergeFieldValues(*edited);
    if (!encodeOrWarn(&updated))
        return;

    // Only the status, the header, the field values and the message are copied back; the row's
    // other fields keep their values.
    TelbusTableRecord &row = *m_currentRecord;
    row.status = updated.status;
    applyHeader(&row, header);
    row.fieldValues = updated.fieldValues;
    row.setMessage(updated.msg);
    // The key is refreshed, so the table showing the updated row again does not rebuild the
    // editors.
    m_shownRecordId = row.recordId;
    m_shownMessage = messageKey(row);
    // The owner goes with the record, so only the model that holds the row takes the update.
    emit signalCmdInQueUpdate(m_currentRecord, m_recordOwner);
}

void TelbusFieldsZADockWidget::slotAdd2Graph(QMenu *menu, TreeItem *item, uint recId)
{
    emit signalAdd2Graph(menu, item, recId);
}

QMenu *TelbusFieldsZADockWidget::createContextMenu()
{
    // Like any build, this sets the status on the layout's record and clears its times.
    const RecordPtr cmd = buildCommand();
    if (!cmd || cmd->packetHeader.PacName.isEmpty())
        return nullptr;
    // The racks get a copy that lives as long as the menu could be open.
    m_menuCommand = RecordPtr::create(*cmd);
    auto *menu = new QMenu(this);
    QMenu *rack = menu->addMenu(tr("Add to rack"));
    emit signalAddCommand2Button(rack, QList<TelbusTableRecord *>{m_menuCommand.data()});
    return menu;
}

void TelbusFieldsZADockWidget::slotHandleContextMenu(const QPoint &pos)
{
    QMenu *menu = createContextMenu();
    if (!menu || !m_fieldsGroup)
        return;
    // The menu is parented to the dock; this deletes it once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_fieldsGroup->mapToGlobal(pos));
}

// Acknowledgements are matched by the queue engine and the firmware manager, not here.
void TelbusFieldsZADockWidget::slotAnalyzeReceivedACK(QSharedPointer<TelbusTableRecord>) {}

// ---- keys ----

void TelbusFieldsZADockWidget::keyPressEvent(QKeyEvent *event)
{
    // Every key is accepted, so none reaches the parent widgets, including a key that does nothing
    // here.
    event->accept();
    if (event->isAutoRepeat() || !layoutHasRecord())
        return;
    // The keypad flag is removed, so the comparison below sees only Ctrl.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool command = layoutPacketType() == TelbusPacketRecord::COMMAND;
    // The same key as the Schedule shortcut, recognized through the platform key binding.
    if (event->matches(QKeySequence::SelectNextChar)) {
        if (command)
            slotPrepareCmd2Schedule();
        return;
    }
    switch (event->key()) {
    case Qt::Key_G:
        if (mods == Qt::ControlModifier)
            slotPrepareCmd2Server();
        break;
    case Qt::Key_Return:
    // Commands go to the queue; any other packet takes the acknowledgement path, which does not
    // check its type.
    case Qt::Key_Enter:
        if (command)
            slotPrepareCmd2Que();
        else
            slotPrepareCmd2QueACK();
        break;
    default:
        break;
    }
}

void TelbusFieldsZADockWidget::wheelEvent(QWheelEvent *event)
{
    // Accepted, so a wheel event that reaches the dock goes no further up.
    event->accept();
}
