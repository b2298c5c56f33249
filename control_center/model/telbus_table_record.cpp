/*
 * Builds, copies and clears a TelbusTableRecord. Every constructor starts from reset(), so each
 * member has a known value before it is filled from a tree leaf or from another record.
 * initFromTreeItem takes the addresses and the packet description from the leaf and seeds
 * fieldValues with each field's default. copyFrom rebuilds those defaults and then lays the other
 * record's values over them. Data bytes change only through setData, which keeps data, msg.data
 * and msg.dlen in step and refuses more than 65535 bytes; syncLength restores that agreement when
 * they have drifted.
 */
#include "telbus_table_record.h"

#include "telbus_field_record.h"
#include "telbus_text_line.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QtGlobal>

TelbusTableRecord::TelbusTableRecord() : QObject()
{
    reset();
}

TelbusTableRecord::TelbusTableRecord(TreeItem *leaf) : QObject()
{
    // reset runs first so that initFromTreeItem sees DIR_UNDEFINED and an invalid creation time,
    // and derives both itself.
    reset();
    initFromTreeItem(leaf);
}

TelbusTableRecord::TelbusTableRecord(const TelbusTableRecord &other) : QObject()
{
    // The QObject base is not copied; the record's members are carried over one by one by
    // copyFrom.
    reset();
    copyFrom(other);
}

TelbusTableRecord::~TelbusTableRecord()
{
    clearContents();
}

void TelbusTableRecord::reset()
{
    recordId = 0;
    msg = telbus_message();
    data.clear();
    treeLeaf = nullptr;
    direction = DIR_UNDEFINED;
    status = CREATED;
    srcAddress = dstAddress = 0;
    sendTime = delay = absTime = 0;
    isAbsTime = false;
    timeOk = ackOrderOk = true;
    userName.clear();
    created = QDateTime();
    notes = QString();
    callsign = QString();
    live = true;
    packetDef.reset();
    packetHeader.reset();
    packetHeader.PacId = 0;
    packetHeader.DataLen = 0;
    packetHeader.SchemeVersion = 0;
    fieldValues.clear();
}

QString TelbusTableRecord::operatorName()
{
    if (qEnvironmentVariableIsSet("USERNAME"))
        return qEnvironmentVariable("USERNAME");
    if (qEnvironmentVariableIsSet("USER"))
        return qEnvironmentVariable("USER");
    return QString();
}

QString TelbusTableRecord::statusText(int status)
{
    switch (status) {
    case CREATED:
        return tr("New");
    case WAITSEND:
        return tr("Ready");
    case WAITTX:
        return tr("Sending");
    case SENTOK:
        return tr("Sent");
    case SENTERR:
        return tr("Error tx");
    case RXOK:
        return tr("Received");
    case RXERR:
        return tr("Error rx");
    case CREATEERR:
        return tr("Error create");
    default:
        return tr("UNKNOWN");
    }
}

QString TelbusTableRecord::directionText(int direction)
{
    // Any value other than DIR_IN, DIR_UNDEFINED included, reads as "Out".
    return direction == DIR_IN ? tr("In") : tr("Out");
}

void TelbusTableRecord::initFromTreeItem(TreeItem *leaf)
{
    if (!leaf)
        return;
    treeLeaf = leaf;
    recordId = 0;
    // A creation time already set is kept, so decodeMessage, which calls this again, does not
    // restamp the record.
    if (!created.isValid())
        created = QDateTime::currentDateTimeUtc();
    userName = operatorName();
    status = CREATED;
    srcAddress = leaf->device.CenterAddr;
    dstAddress = leaf->device.DevAddress;
    sendTime = 0;
    packetDef = leaf->packet;
    if (packetDef) {
        packetHeader.copyHeaderFrom(*packetDef);
        // A direction already chosen wins; only an undefined one is derived: DATAIN gives DIR_IN,
        // any other type DIR_OUT.
        if (direction == DIR_UNDEFINED)
            direction = packetDef->PacType == TelbusPacketRecord::DATAIN ? DIR_IN : DIR_OUT;
    }
    initFieldValues();
}

void TelbusTableRecord::initFieldValues()
{
    fieldValues.clear();
    if (!packetDef)
        return;
    // Keys are field ids, and QMap keeps them sorted, which decodeFields relies on when it takes
    // the last key as the last field.
    for (const TelbusFieldRecord *f : packetDef->fields)
        fieldValues.insert(int(f->id), f->defaultValue);
}

void TelbusTableRecord::mergeFieldValues(const TelbusTableRecord &other)
{
    // Values of other replace defaults with the same id; ids the current description lacks are
    // added as well.
    for (auto it = other.fieldValues.cbegin(); it != other.fieldValues.cend(); ++it)
        fieldValues.insert(it.key(), it.value());
}

void TelbusTableRecord::copyFrom(const TelbusTableRecord &other)
{
    // Without this guard clearContents would wipe the source before it is read.
    if (&other == this)
        return;
    clearContents();
    recordId = other.recordId;
    created = other.created.isValid() ? other.created : QDateTime::currentDateTimeUtc();
    userName = other.userName;
    status = other.status;
    direction = other.direction;
    dstAddress = other.dstAddress;
    srcAddress = other.srcAddress;
    // A null description or leaf in other leaves this record's own in place instead of clearing
    // it.
    if (other.packetDef)
        packetDef = other.packetDef;
    packetHeader.copyHeaderFrom(other.packetHeader);
    packetHeader.stampId = other.packetHeader.stampId; // the gateway's stamp belongs to this record
    if (other.treeLeaf)
        treeLeaf = other.treeLeaf;
    msg.msg_id = other.msg.msg_id;
    msg.src = other.msg.src;
    msg.dst = other.msg.dst;
    // The copy owns its bytes (QByteArray detaches on write) and its length is their size.
    setData(other.data);
    // Defaults of the current description come first, then other's values overwrite them.
    initFieldValues();
    mergeFieldValues(other);
    isAbsTime = other.isAbsTime;
    delay = other.delay;
    absTime = other.absTime;
    sendTime = other.sendTime;
    notes = other.notes;
    callsign = other.callsign;
    live = other.live;
}

void TelbusTableRecord::setMessage(const telbus_message &m)
{
    msg.msg_id = m.msg_id;
    msg.src = m.src;
    msg.dst = m.dst;
    // left(dlen) keeps at most dlen bytes: dlen 4 with 10 bytes keeps 4, dlen 10 with 4 bytes
    // keeps those 4.
    setData(m.data.left(m.dlen));
}

bool TelbusTableRecord::setData(const QByteArray &bytes)
{
    // 0xFFFF is the largest length msg.dlen, a quint16, can hold.
    if (bytes.size() > 0xFFFF)
        return false;
    data = bytes;
    msg.data = bytes;
    msg.dlen = quint16(bytes.size());
    return true;
}

void TelbusTableRecord::syncLength()
{
    if (msg.dlen == data.size() && msg.data == data)
        return;
    // Bytes written into msg alone still count; otherwise data is the truth.
    const QByteArray bytes = data.isEmpty() && !msg.data.isEmpty() ? msg.data : data;
    // Cutting to 0xFFFF bytes means setData cannot refuse, so the three always agree afterwards.
    setData(bytes.left(0xFFFF));
}

void TelbusTableRecord::freeData()
{
    msg.data.clear();
    msg.dlen = 0;
    data.clear();
}

void TelbusTableRecord::clearContents()
{
    freeData();
    packetHeader.reset();
    fieldValues.clear();
}

void TelbusTableRecord::clearTimes()
{
    sendTime = delay = absTime = 0;
    isAbsTime = false;
}
