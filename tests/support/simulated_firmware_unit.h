#pragma once

// A unit on Qt's virtual CAN bus that takes the firmware manager's messages: it answers erase
// 0xAB00, the 64-byte write 0xAB02, the block write and the update with the acknowledgement
// 0xAA03 carrying the record's address, rebuilds the image from the write blocks, counts boot
// messages, and can drop every n-th acknowledgement.

#include "can_transport.h"
#include "telbus_test_message.h"
#include "virtual_can_peer.h"

#include <QtEndian>

using zgw::can_transport;
using zgw::can_transport_on_frame;

class SimulatedFirmwareUnit
{
public:
    quint16 address = 0x1F;
    quint16 center = 0x01;
    quint16 writeCmd = 0xAB04;
    quint16 updateCmd = 0xAB10;
    quint32 base = 0;
    int dropEvery = 0;        // drop every n-th acknowledgement (0: none)
    int updatesBeforeAck = 0; // updates left unanswered before one is acknowledged

    QByteArray image; // rebuilt from the writes, from `base`; unwritten bytes are 0xFF
    int erases = 0, writes = 0, boots = 0, updates = 0;
    int acksSent = 0, acksDropped = 0, badWrites = 0;
    quint32 eraseAddress = 0, eraseSize = 0;
    quint32 updateAddress = 0, updateSize = 0, updateCrc = 0;

    SimulatedFirmwareUnit()
    {
        m_transport.online = true;
        m_transport.budget = TRANSPORT_BUDGET;
        m_transport.on_message = [this](const telbus_message &m, const std::optional<AX25Header> &) {
            handle(m);
        };
    }
    SimulatedFirmwareUnit(const SimulatedFirmwareUnit &) = delete;
    SimulatedFirmwareUnit &operator=(const SimulatedFirmwareUnit &) = delete;

    // Forgets the image, the counters and the settings (the bus connection stays).
    void reset()
    {
        dropEvery = updatesBeforeAck = 0;
        image.clear();
        erases = writes = boots = updates = acksSent = acksDropped = badWrites = 0;
        eraseAddress = eraseSize = updateAddress = updateSize = updateCrc = 0;
    }

    // The device on the bus named `interface` (bounded wait for the connection).
    bool open(const QString &interface, int ms = 5000)
    {
        m_peer.onFrame = [this](const QCanBusFrame &f) {
            can_transport_on_frame(&m_transport, toCanMessage(f));
        };
        return m_peer.open(interface, ms);
    }

    bool send(const telbus_message &msg) { return m_peer.send(msg); }

private:
    static quint32 u32(const QByteArray &b, int offset)
    {
        return b.size() >= offset + 4
                   ? qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData() + offset))
                   : 0;
    }

    void store(quint32 at, const QByteArray &bytes)
    {
        const qint64 offset = qint64(at) - qint64(base);
        if (offset < 0 || offset > 64 * 1024 * 1024) {
            ++badWrites;
            return;
        }
        if (image.size() < offset + bytes.size())
            image.append(QByteArray(int(offset + bytes.size() - image.size()), char(0xFF)));
        image.replace(int(offset), bytes.size(), bytes);
        ++writes;
    }

    void acknowledge(quint32 value)
    {
        if (dropEvery > 0 && (acksSent + acksDropped + 1) % dropEvery == 0) {
            ++acksDropped;
            return;
        }
        QByteArray d(4, '\0');
        qToLittleEndian<quint32>(value, reinterpret_cast<uchar *>(d.data()));
        if (send(telbusMessage(0xAA03, address, center, d)))
            ++acksSent;
    }

    void handle(const telbus_message &m)
    {
        if (m.dst != address || m.src != center)
            return;
        const quint32 at = u32(m.data, 0);
        if (m.msg_id == 0xAB00 && m.dlen == 8) {
            ++erases;
            eraseAddress = at;
            eraseSize = u32(m.data, 4);
            acknowledge(at);
        } else if (m.msg_id == 0xAB02 && m.dlen == 68) {
            store(at, m.data.mid(4));
            acknowledge(at);
        } else if (m.msg_id == writeCmd && m.dlen >= 8) {
            const quint32 size = u32(m.data, 4);
            if (quint32(m.dlen - 8) != size) {
                ++badWrites;
                return;
            }
            store(at, m.data.mid(8));
            acknowledge(at);
        } else if (m.msg_id == 0xAAFF) {
            ++boots;
        } else if (m.msg_id == updateCmd && m.dlen >= 12) {
            ++updates;
            updateAddress = at;
            updateSize = u32(m.data, 4);
            updateCrc = u32(m.data, 8);
            if (updates > updatesBeforeAck)
                acknowledge(at);
        }
    }

    can_transport m_transport;
    VirtualCanPeer m_peer;
};
