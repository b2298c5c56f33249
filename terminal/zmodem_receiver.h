#pragma once

#include "transfer_step.h"

#include <QByteArray>
#include <QElapsedTimer>

class ReceivedFile;
class TransferCore;

// The ZMODEM receiving side of one transfer as a state machine on received bytes and time-outs:
// ZRINIT offers, file headers, data subpackets with their acknowledgements, ZEOF, and the closing
// ZFIN exchange.
class ZmodemReceiver : public TransferStep
{
public:
    ZmodemReceiver(TransferCore &core, ReceivedFile &file, int ackEvery)
        : m_core(core), m_file(file), m_ackEvery(ackEvery)
    {
    }

    // ZCOMPL when the sender ended the batch, -1 on error, -2 on no answer, or a stop
    int run();

    void start() override;
    void onInput() override;
    void onTimeout() override;

private:
    enum class State
    {
        FirstByte, // waiting for the sender to speak
        Offer,     // ZRINIT sent: the sender's headers
        Sinit,     // ZSINIT's Attn subpacket
        FileInfo,  // ZFILE's file-information subpacket
        FileCrc,   // ZCRC sent: the sender's CRC of the local file's part
        Position,  // ZRPOS sent: the header that answers it
        Data,      // ZDATA's subpackets
        Closing,   // ZFIN sent: the sender's "OO"
        ClosingO   // the first 'O' came: one more byte
    };

    // the offer (tryz)
    void offerRound(bool first);
    void nextOffer();
    void readHeader(State state);
    void onOfferHeader(int c);
    void answerOffer(int c);
    void takeSinit(int r);
    void takeFileInfo(int r);
    void offerEnded(int c);
    // one file (rzfile)
    void openFile();
    void fileOpened(int h);
    void askCrc();
    void onCrcHeader(int c);
    void fileEnded();
    void sendPosition();
    void onPositionHeader(int c);
    bool countRetry(const char *lastWords);
    void beginData();
    void readData();
    void dataFailed(int r);
    int storeSubpacket(int endCode);
    void atEof();
    // the end of the batch (ackbibi)
    void sendFin();
    void readFinAnswer();

    TransferCore &m_core;
    ReceivedFile &m_file;
    int m_ackEvery = 0;
    State m_state = State::FirstByte;
    int m_hdrType = 1; // the header the offer sends: ZRINIT, or ZSKIP once after a refused file
    int m_timeouts = 0;
    int m_rounds = 0;
    int m_offersLeft = 0;
    int m_rqinits = 0;
    int m_retries = 0;
    int m_crcTries = 0;
    int m_crcReads = 0;
    int m_finTries = 0;
    QByteArray m_fileInfo;
};
