#include "received_text_decoder.h"

#include <QTextCodec>
#include <QTextDecoder>

ReceivedTextDecoder::ReceivedTextDecoder()
{
    reset();
}

ReceivedTextDecoder::~ReceivedTextDecoder() = default;

void ReceivedTextDecoder::reset()
{
    m_decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    m_afterCr = false;
}

QString ReceivedTextDecoder::decode(const QByteArray &bytes)
{
    // a zero byte is never part of a UTF-8 sequence, so it can go before decoding
    QByteArray clean = bytes;
    clean.replace('\0', QByteArray());
    if (clean.isEmpty())
        return QString(); // the decoder forgets a partial character when given nothing
    const QString text = m_decoder->toUnicode(clean);
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\r')) {
            out += QLatin1Char('\n');
            m_afterCr = true;
            continue;
        }
        if (!(c == QLatin1Char('\n') && m_afterCr))
            out += c;
        m_afterCr = false;
    }
    return out;
}
