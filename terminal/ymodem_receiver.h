#pragma once

#include "transfer_step.h"

#include <QtGlobal>

class ReceivedFile;
class TransferCore;

// The YMODEM receiving side of one transfer as a state machine on received bytes and time-outs:
// block 0 with the file's name, the data blocks with their acknowledgements and retries, EOT, and
// the end of the batch.
class YmodemReceiver : public TransferStep
{
public:
    YmodemReceiver(TransferCore &core, ReceivedFile &file) : m_core(core), m_file(file) {}

    // ZCOMPL at the end of the batch, -1 on error, -2 when no sender answered, or a stop
    int run();

    void start() override;
    void onInput() override;
    void onTimeout() override;

private:
    enum class State
    {
        Block,  // a block, EOT or CAN
        Purge,  // garbage read over until a quiet second
        EotTail // after EOT: a CR ends the batch
    };

    void askBlock0();
    void onBlock0(int r);
    void block0Came();
    void beginFile();
    void askData();
    void onDataBlock(int r);
    void dataRetry();
    int takeBlock(int number);
    void eotTail(int next);
    void readBlock(bool block0, int firstWaitMs);
    bool readBlockBytes();
    int pushBlockByte(quint8 c);
    void blockResult(int r);
    void purge();
    bool purgeBytes();
    void endPurge();

    TransferCore &m_core;
    ReceivedFile &m_file;
    State m_state = State::Block;
    bool m_block0 = true; // the block asked for is block 0
    int m_attempt = 0;
    int m_lastResult = 0;
    quint8 m_expected = 1;
    char m_ctrl = 'C';
    int m_errors = 0;
    bool m_firstBlock = true;
    bool m_lastCan = false;
    bool m_eotSeen = false; // a file ended with EOT: a quiet wait for the next block 0 ends the batch
    int m_garbage = 0;
    int m_purged = 0;
};
