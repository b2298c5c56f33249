#pragma once

#include "transfer_step.h"

#include <QByteArray>
#include <QString>

class SentFile;
class TransferCore;
class ZmodemSender;

// The YMODEM sending side of one transfer: the receiver's start byte, block 0, the data blocks
// (acknowledged, or streamed after 'G'), EOT, and the empty block 0 that ends the batch. A receiver
// that answers with a ZMODEM header gets the file through ZMODEM. It is a state machine fed by the core
// with received bytes and time-outs; streamed blocks go out in bounded bursts.
class YmodemSender : public TransferStep
{
public:
    YmodemSender(TransferCore &core, SentFile &file, ZmodemSender &zmodem, int fixedBlock);

    // ZCOMPL after a complete batch, -1 on failure, or a stop
    int run(const QString &path);

    void start() override;
    void onInput() override;
    void onTimeout() override;

private:
    enum class State
    {
        Idle,
        GetNak,     // waiting for 'C', NAK, 'G' or a ZMODEM header
        BlockAck,   // a block went out, waiting for its ACK
        DataStart,  // block 0 acknowledged, waiting for the receiver's start byte
        Blocks,     // data blocks go out
        EotAck,     // EOT sent
        EndRequest, // waiting for the request of the next file
        EndAck,     // the empty block 0 sent
        Zmodem      // the ZMODEM sender has taken over
    };

    void readWaiting();
    int waitMs() const;
    void onByte(int c);
    void end(int result);

    void onStartByte(int c);
    void nakFailed();
    void sendBlock0();
    void putBlock(int number, const char *data, int len);
    void sendBlockAttempt();
    void onAckByte(int c);
    void blockAcked();
    void blockFailed();
    void awaitDataStart();
    void onDataStartByte(int c);
    void beginBlocks();
    bool sendBlocks();
    int sendNextBlock();
    void sendEot();
    void eot();
    void onEotByte(int c);
    void endRequest(int c);
    void onEndAckByte(int c);
    void appendBlock(QByteArray &out, int number, const char *data, int len) const;

    TransferCore &m_core;
    SentFile &m_file;
    ZmodemSender &m_zmodem;
    int m_fixedBlock = 0;
    bool m_streaming = false;
    State m_state = State::Idle;
    QByteArray m_block; // the block being sent, kept for repeats
    QByteArray m_buf;
    int m_number = 0;
    int m_blockGot = 0; // file bytes in the block being sent
    int m_block0Size = 0;
    int m_big = 128;
    int m_attempts = 0;
    int m_reads = 0;
    int m_zrqinits = 1;
    bool m_lastCan = false;
    int m_eots = 0;
    int m_emptyBlocks = 0;
};
