#include "ymodem_receiver.h"

#include "received_file.h"
#include "transfer_core.h"
#include "zmodem_protocol.h"

using namespace Zm;

namespace {
constexpr int kError = TransferCore::kError;
constexpr int kTimeout = TransferCore::kTimeout;
constexpr int kStopped = TransferCore::kStopped;
// block reader results besides a block number
constexpr int kEot = -10;
constexpr int kCan = -11;
constexpr int kBad = -12;
// takeBlock: the expected block was written, or the previous one came again
constexpr int kTaken = 1000;
constexpr int kDuplicate = 1001;
} // namespace

int YmodemReceiver::run()
{
    m_core.ypar.setCrc16(true);
    for (;;) {
        const int r0 = receiveBlock0();
        if (r0 != 0)
            return r0;
        const QByteArray block0 = m_core.ypar.data();
        if (block0.isEmpty() || block0.at(0) == '\0') {
            m_core.log(QStringLiteral("ymodem: end of batch"));
            return ZCOMPL;
        }
        m_file.setConversion(ZCBIN);
        const int h = m_file.open(block0);
        if (h != 0) {
            m_core.sendCancel();
            return h == kStopped ? h : kError;
        }
        m_core.fileStarted();
        const int r = receiveFile();
        if (r != 0)
            return r;
    }
}

// Block 0, asked for at once and again after every quiet spell, since a YMODEM sender waits for us.
// 0 when it came (and was acknowledged).
int YmodemReceiver::receiveBlock0()
{
    int r = kTimeout;
    for (int attempt = 0;; ++attempt) {
        if (attempt >= 10) {
            m_core.log(QStringLiteral("wcgetsec: sending CAN: stop"));
            m_core.sendCancel();
            return r == kTimeout ? kTimeout : kError;
        }
        m_core.sendRaw(QByteArray(1, 'C'));
        r = getBlock(m_core.rxTimeout);
        if (r == 0)
            break;
        if (r == kStopped)
            return r;
        if (r == kCan)
            return kError;
        if (r == kEot) {
            m_core.sendRaw(QByteArray(1, char(ACK)));
            continue;
        }
        if (r != kTimeout)
            purge();
    }
    m_core.sendRaw(QByteArray(1, char(ACK)));
    return 0;
}

void YmodemReceiver::purge()
{
    m_core.log(QStringLiteral("wcgetsec: removing garbage"));
    for (int i = 0; i < 1000 && m_core.readByte(1000) >= 0; ++i) {
    }
}

// One file's blocks up to its EOT. 0 when the file is complete, ZCOMPL at the end of the batch.
int YmodemReceiver::receiveFile()
{
    quint8 expected = 1;
    char ctrl = 'C';
    int errors = 0;
    bool firstBlock = true;
    for (;;) {
        m_core.sendRaw(QByteArray(1, ctrl));
        const int r = getBlock(firstBlock ? m_core.rxTimeout : 200 + m_core.rxTimeout);
        if (r >= 0) {
            const int t = takeBlock(r, expected);
            if (t == kTaken) {
                firstBlock = false;
                errors = 0;
            } else if (t != kDuplicate) {
                return t;
            }
            ctrl = char(ACK);
            continue;
        }
        if (r == kEot)
            return atEot();
        if (r == kCan || r == kStopped)
            return r == kCan ? kError : r;
        if (++errors >= 10) {
            m_core.log(QStringLiteral("wcgetsec: sending CAN: stop"));
            m_core.sendCancel();
            return kError;
        }
        if (r != kTimeout)
            purge();
        if (firstBlock) {
            m_core.log(QStringLiteral("wcgetsec: sending WAITCRC"));
            ctrl = 'C';
        } else {
            m_core.log(QStringLiteral("wcgetsec: sending NAK"));
            ctrl = char(NAK);
        }
    }
}

// A good block: the expected one is written, the previous one again is only acknowledged.
int YmodemReceiver::takeBlock(int number, quint8 &expected)
{
    TransferCore::FileRecord &rec = m_core.rec;
    if (number == expected) {
        QByteArray d = m_core.ypar.data();
        if (rec.size >= 0)
            d.truncate(int(qBound<qint64>(0, rec.size - rec.bytesReceived, d.size())));
        if (!m_file.write(d.constData(), d.size())) {
            m_core.logf("wcrx: write error: %s", qUtf8Printable(m_file.errorString()));
            m_core.sendCancel();
            return kError;
        }
        rec.bytesReceived += d.size();
        m_core.progress();
        ++expected;
        return kTaken;
    }
    if (number == quint8(expected - 1)) {
        m_core.log(QStringLiteral("wcrx: received dup sectors"));
        return kDuplicate;
    }
    m_core.logf("wcrx: sync error: block %d, expected %d", number, expected);
    m_core.sendCancel();
    return kError;
}

// EOT CR ends the batch at once; a lone EOT ends the file
int YmodemReceiver::atEot()
{
    const int next = m_core.readByte(1000);
    if (next == kStopped)
        return next;
    if (next == '\r') {
        m_core.log(QStringLiteral("wcgetsec: ETB received"));
        if (!m_file.close())
            return kError;
        m_core.sendRaw(QByteArray(1, char(ACK)));
        return ZCOMPL;
    }
    if (next >= 0)
        m_core.unread(quint8(next));
    if (!m_file.close())
        return kError;
    m_core.sendRaw(QByteArray(1, char(ACK)));
    return 0;
}

// A block number, kEot, kCan (two CAN in a row), kBad (bad block or garbage), kTimeout or kStopped.
int YmodemReceiver::getBlock(int firstWaitMs)
{
    YmodemBlockParser &ypar = m_core.ypar;
    ypar.reset();
    bool lastCan = false;
    int garbage = 0;
    int wait = firstWaitMs;
    for (;;) {
        const int c = m_core.readByte(wait);
        if (c == kStopped)
            return c;
        if (c == kTimeout) {
            if (ypar.inBlock()) {
                ypar.reset();
                m_core.log(QStringLiteral("wcgetsec: SOH received: timeout"));
                return kBad;
            }
            return kTimeout;
        }
        wait = m_core.rxTimeout;
        switch (ypar.push(quint8(c))) {
        case YmodemBlockParser::None:
            break;
        case YmodemBlockParser::Block:
            if (ypar.crc16())
                m_core.logf("wcrx: SOH received: block number: %d, CRC ok", ypar.blockNumber());
            else
                m_core.logf("wcrx: SOH received: block number: %d", ypar.blockNumber());
            return ypar.blockNumber();
        case YmodemBlockParser::BadBlock:
            m_core.logf("wcgetsec: SOH received: %s", ypar.error());
            return kBad;
        case YmodemBlockParser::Eot:
            m_core.log(QStringLiteral("wcgetsec: EOT received"));
            return kEot;
        case YmodemBlockParser::Can:
            m_core.log(QStringLiteral("wcgetsec: CAN received"));
            if (lastCan) {
                m_core.log(QStringLiteral("wcgetsec: sender cancelled"));
                return kCan;
            }
            lastCan = true;
            break;
        case YmodemBlockParser::Other:
            lastCan = false;
            if (++garbage > 1100) {
                m_core.logf("wcgetsec: unexpected header received: 0x%02x", ypar.otherByte());
                return kBad;
            }
            break;
        }
    }
}
