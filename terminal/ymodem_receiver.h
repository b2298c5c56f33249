#pragma once

#include <QtGlobal>

class ReceivedFile;
class TransferCore;

// The YMODEM receiving side of one transfer: block 0 with the file's name, the
// data blocks with their acknowledgements and retries, EOT, and the end of the
// batch.
class YmodemReceiver
{
public:
    YmodemReceiver(TransferCore &core, ReceivedFile &file) : m_core(core), m_file(file) {}

    // ZCOMPL at the end of the batch, -1 on error, -2 when no sender answered, or
    // a stop
    int run();

private:
    int receiveBlock0();
    int receiveFile();
    int takeBlock(int number, quint8 &expected);
    int atEot();
    int getBlock(int firstWaitMs);
    void purge();

    TransferCore &m_core;
    ReceivedFile &m_file;
};
