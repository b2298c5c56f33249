#pragma once

#include "adaptive_block_length.h"
#include "transfer_step.h"

#include <QByteArray>
#include <QString>

class SentFile;
class TransferCore;

// The ZMODEM sending side of one transfer: the receiver's ZRINIT, the ZFILE offer, data frames with
// the adaptive or fixed subpacket length, windows and flow limits, ZEOF, and the closing ZFIN. It is a
// state machine fed by the core with received bytes and time-outs; a long stream goes out in bounded
// bursts so the event loop keeps turning between them.
class ZmodemSender : public TransferStep
{
public:
    // window 0: no window; fixedBlock 0: the adaptive subpacket length
    ZmodemSender(TransferCore &core, SentFile &file, int window, int fixedBlock);

    // ZCOMPL after a complete batch, -1 on failure, or a stop
    int run(const QString &path);
    // A YMODEM start met a ZMODEM receiver: its ZRINIT is due, then the offer, the data and the end of
    // the session; the caller hands on its input and time-outs from now on. zrqinitsSent counts the
    // ZRQINITs of the YMODEM start (its first one counted as sent).
    void takeOver(int zrqinitsSent);
    bool tookOver() const { return m_tookOver; }

    void start() override;
    void onInput() override;
    void onTimeout() override;

private:
    enum class State
    {
        Idle,
        AwaitInit,   // a YMODEM start met a ZMODEM receiver: waiting for its ZRINIT
        Zsinit,      // ZSINIT sent, waiting for its ZACK
        Offer,       // waiting for the receiver's cue to offer (ZRINIT) or its answer (ZRPOS, ZSKIP, ZCRC)
        SkipChatter, // a repeated ZRINIT: its trailing bytes are dropped up to the next header
        Crc,         // the file's CRC is computed for the receiver
        Stream,      // data subpackets go out
        Sync,        // waiting for the receiver in the data phase
        Fin          // ZFIN sent
    };
    // what a wait in the data phase was for
    enum class After
    {
        Crcw,      // a ZCRCW subpacket
        Window,    // a full window or flow limit
        Interrupt, // the receiver broke into the stream
        Eof        // ZEOF
    };

    void readWaiting();
    bool waiting() const;
    void onHeader(int c);
    void end(int result);

    // before the data
    void enterAwaitInit(int zrqinitsSent);
    void onInitHeader(int c);
    void takeReceiverInit();
    void initFailed();
    void sendZsinit();
    void zsinit();
    void onZsinitHeader(int c);
    void beginOffer(bool now);
    void sendZfile();
    void resendOrFail();
    void onOfferHeader(int c);
    int skipChatter();
    void fileCrc();
    void crcStep();
    void startAt();
    void offerDone(int r);

    // the data phase
    void dataAnswer(int c);
    void startFrame();
    void stream();
    void sendOneSubpacket(qint64 &burst);
    int nextBlockLength();
    quint8 endCodeFor(qint64 got);
    bool receiverInterrupts();
    bool windowFull() const;
    void awaitSync(bool anyAck, After after);
    void onSyncHeader(int c);
    int syncResult(int c);
    void synced(int c);
    int takeRpos();
    void sendEof();
    void zeof();
    void onEofAnswer(int c);
    void dataDone(int r);

    // the end of the session
    void sendFin();
    void onFinHeader(int c);

    TransferCore &m_core;
    SentFile &m_file;
    State m_state = State::Idle;
    QByteArray m_info;
    QByteArray m_txBuf;
    int m_window = 0;
    int m_fixedBlock = 0;
    int m_blockLen = 128;
    int m_rxBufLen = 0;
    bool m_canFdx = true;
    bool m_tookOver = false;
    bool m_escCtl = false;
    int m_zsinits = 0;
    AdaptiveBlockLength m_adaptive;
    quint32 m_lastSync = 0;
    qint64 m_lastAckPos = 0;
    int m_errorCount = 0;
    bool m_eofSeen = false;
    qint64 m_crcLength = 0;
    qint64 m_crcLeft = 0;
    quint32 m_crc = 0;
    // counters of the current wait
    int m_attempts = 0;
    int m_timeouts = 0;
    int m_rqinits = 0;
    int m_retries = 0;
    int m_zfiles = 0; // ZFILE offers of this file
    int m_chatter = 0;
    int m_syncTries = 0;
    bool m_syncAnyAck = false;
    After m_after = After::Crcw;
    int m_zeofs = 0;
    int m_eofAcks = 0;
    int m_fins = 0;
    // the frame being streamed
    int m_windowCount = 0;
    int m_bufCount = 0;
    int m_lastLen = 0;
    int m_curLen = 0;
    quint8 m_lastEnd = 0;
};
