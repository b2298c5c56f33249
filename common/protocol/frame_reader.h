#pragma once

#include "frame.h"

#include <QByteArray>
#include <QVector>

#include <initializer_list>

// Cuts client/server frames out of a byte stream. One reader per connection: append each chunk
// as it arrives, then call next() until it returns false.
//
// A frame is taken only when it is whole and sound: start mark, a type this side accepts with a
// zero reserved word (bytes 2-5 compared as one u32), the exact length of its type (APPINFO 56,
// SRVINFO 76, SRVSTATE 36, MSG2SAT 24 + dlen, MSG2APP 52 + dlen or 69 + dlen) and the end mark in
// its last two bytes. Anything else is not a frame: its first byte is dropped and the reader hunts
// for the next start mark. So the reader never stalls and never reads past what it holds, and
// after next() has returned false it keeps at most one frame's worth of bytes (the start of a
// frame still arriving, at most MaxFrameLength).
class FrameReader
{
public:
    // The largest frame there can be: a MSG2APP with 65535 data bytes and the AX.25 block.
    static constexpr quint32 MaxFrameLength = FRAME_OVERHEAD + 40 + 0xFFFF + 17;

    explicit FrameReader(std::initializer_list<quint16> acceptedTypes);
    explicit FrameReader(const QVector<quint16> &acceptedTypes);

    // SRVINFO, MSG2APP, SRVSTATE.
    static FrameReader forControlCenter();
    // APPINFO, MSG2SAT, MSG2APP.
    static FrameReader forGateway();

    void append(const QByteArray &bytes);

    // Takes the next complete frame into *out; false when none is complete yet.
    bool next(Frame *out);

    // Forgets everything buffered (e.g. on reconnect); the counters stay.
    void clear();

    int bufferedBytes() const { return m_buffer.size() - m_pos; }

    // Diagnostics: bytes skipped while hunting, candidates refused (a start mark and an accepted
    // type whose length or end mark was wrong), frames handed out.
    quint64 droppedBytes() const { return m_droppedBytes; }
    quint64 rejectedFrames() const { return m_rejectedFrames; }
    quint64 framesRead() const { return m_framesRead; }

    const QVector<quint16> &acceptedTypes() const { return m_accepted; }

private:
    enum class Verdict
    {
        NeedMore,
        NotAFrame,
        Whole
    };
    Verdict examine(const uchar *p, int avail, quint32 *length) const;
    bool accepts(quint32 typeWord) const;
    void drop(int n);
    void compact();

    QVector<quint16> m_accepted;
    QByteArray m_buffer;
    int m_pos = 0; // bytes before this offset are consumed
    quint64 m_droppedBytes = 0;
    quint64 m_rejectedFrames = 0;
    quint64 m_framesRead = 0;
};
