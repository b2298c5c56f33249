/*
 * Parses the reply stream of an SLCAN adapter and builds frame lines to send. feed gathers bytes
 * into m_line until CR, then hands the line to decodeLine. BEL yields a Bell item, and m_overflow
 * discards an over-long run up to the next CR; each rejected line adds one to m_dropped.
 * decodeFrameLine and readHex check digits, id range and exact length. encodeFrame does the
 * reverse with uppercase hex digits. reset clears the partial line and the overflow state but
 * leaves the drop count.
 */
#include "slcan_line_parser.h"

namespace zgw {

namespace {

constexpr char CR = '\r';
constexpr char BEL = '\x07';

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads `count` hex digits at `pos`; false when one is not a hex digit.
bool readHex(const QByteArray &line, int pos, int count, quint32 &value)
{
    // Callers must ensure pos + count is within the line. Digits shift in most significant first,
    // so "1A3" gives 0x1A3.
    value = 0;
    for (int i = 0; i < count; ++i) {
        const int v = hexValue(line.at(pos + i));
        if (v < 0)
            return false;
        value = (value << 4) | quint32(v);
    }
    return true;
}

bool decodeFrameLine(const QByteArray &line, bool extended, bool remote, can_message &f)
{
    const int idDigits = extended ? 8 : 3;
    const int dlcPos = 1 + idDigits;
    // The id digits and the dlc digit must exist; a standard line needs at least 5 characters.
    if (line.size() < dlcPos + 1)
        return false;
    quint32 id = 0;
    if (!readHex(line, 1, idDigits, id))
        return false;
    // Three hex digits can reach 0xFFF, so a standard id such as 0x800 is rejected here.
    if (id > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return false;
    const char d = line.at(dlcPos);
    if (d < '0' || d > '8')
        return false;
    const int dlc = d - '0';
    // Example: "t1232AABB" has dlcPos 4 and dlc 2, so expected is 4 + 1 + 4 = 9. A remote line
    // ends at its dlc digit.
    const int expected = dlcPos + 1 + (remote ? 0 : 2 * dlc);
    if (line.size() != expected)
        return false;
    f = can_message();
    f.id = id;
    f.ext = extended ? 1 : 0;
    f.rtr = remote ? 1 : 0;
    f.dlc = quint8(dlc);
    if (!remote) {
        for (int i = 0; i < dlc; ++i) {
            quint32 b = 0;
            if (!readHex(line, dlcPos + 1 + 2 * i, 2, b))
                return false;
            f.data[i] = quint8(b);
        }
    }
    return true;
}

} // namespace

void SlcanLineParser::reset()
{
    m_line.clear();
    m_overflow = false;
}

void SlcanLineParser::feed(const QByteArray &bytes, QVector<Item> &out)
{
    for (const char c : bytes) {
        // An over-long run counts as one dropped line when its CR arrives.
        if (c == CR) {
            if (m_overflow) {
                m_overflow = false;
                ++m_dropped;
            } else {
                Item item;
                if (decodeLine(m_line, item))
                    out.append(item);
                else
                    ++m_dropped;
            }
            m_line.clear();
            continue;
        }
        if (c == BEL) {
            // The adapter's error reply stands alone; a partial line before it is broken.
            if (!m_line.isEmpty() || m_overflow)
                ++m_dropped;
            m_line.clear();
            m_overflow = false;
            Item item;
            item.kind = Item::Bell;
            out.append(item);
            continue;
        }
        if (m_overflow)
            continue;
        // A line already holding 26 bytes cannot take a 27th, so the whole run is discarded until
        // the next CR.
        if (m_line.size() >= MaxLineLength) {
            m_line.clear();
            m_overflow = true;
            continue;
        }
        m_line.append(c);
    }
}

bool SlcanLineParser::decodeLine(const QByteArray &line, Item &item)
{
    item = Item();
    // A bare CR is the adapter's acceptance of a command.
    if (line.isEmpty()) {
        item.kind = Item::Ok;
        return true;
    }
    switch (line.at(0)) {
    case 't':
    case 'T':
    case 'r':
    case 'R': {
        const char k = line.at(0);
        item.kind = Item::Frame;
        // Upper case means a 29-bit id, and r/R means a remote frame.
        return decodeFrameLine(line, k == 'T' || k == 'R', k == 'r' || k == 'R', item.frame);
    }
    case 'z':
        item.kind = Item::Ack;
        return line.size() == 1;
    case 'Z':
        item.kind = Item::AckExtended;
        return line.size() == 1;
    case 'V':
    case 'v':
        // The four version characters are kept as they are, without any hex check.
        if (line.size() != 5)
            return false;
        item.kind = line.at(0) == 'V' ? Item::HardwareVersion : Item::FirmwareVersion;
        item.text = line.mid(1);
        return true;
    default:
        return false;
    }
}

QByteArray SlcanLineParser::encodeFrame(const can_message &frame)
{
    static const char digits[] = "0123456789ABCDEF";
    const bool extended = frame.ext != 0;
    const bool remote = frame.rtr != 0;
    // The dlc is clamped so the data loop never reads past data[7].
    const int dlc = frame.dlc > 8 ? 8 : frame.dlc;
    // The id is masked to fit its digit count; with a standard id of 0x123 and data AA BB, the
    // line is "t1232AABB\r".
    const quint32 id = frame.id & (extended ? 0x1FFFFFFFu : 0x7FFu);
    const int idDigits = extended ? 8 : 3;

    QByteArray line;
    line.reserve(1 + idDigits + 1 + 2 * dlc + 1);
    line.append(extended ? (remote ? 'R' : 'T') : (remote ? 'r' : 't'));
    for (int i = idDigits - 1; i >= 0; --i)
        line.append(digits[(id >> (4 * i)) & 0xF]);
    line.append(char('0' + dlc));
    if (!remote) {
        for (int i = 0; i < dlc; ++i) {
            line.append(digits[frame.data[i] >> 4]);
            line.append(digits[frame.data[i] & 0xF]);
        }
    }
    line.append(CR);
    return line;
}

} // namespace zgw
