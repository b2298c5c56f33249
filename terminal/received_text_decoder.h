#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTextDecoder;

// Turns the shell's byte stream into text for the terminal pane. It keeps its state across chunks,
// so a character split over two reads is shown whole; NUL bytes (a bridge's CR NUL) are dropped and
// the rest of the chunk is kept; CR LF and a lone CR become one line break.
class ReceivedTextDecoder
{
public:
    ReceivedTextDecoder();
    ~ReceivedTextDecoder();

    QString decode(const QByteArray &bytes);
    void reset();

private:
    std::unique_ptr<QTextDecoder> m_decoder;
    bool m_afterCr = false;
};
