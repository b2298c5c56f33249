#pragma once

#include <QByteArray>

class ReceivedFile;
class TransferCore;

// The ZMODEM receiving side of one transfer: ZRINIT offers, file headers, data subpackets with their
// acknowledgements, ZEOF, and the closing ZFIN exchange.
class ZmodemReceiver
{
public:
    ZmodemReceiver(TransferCore &core, ReceivedFile &file, int ackEvery)
        : m_core(core), m_file(file), m_ackEvery(ackEvery)
    {
    }

    // ZCOMPL when the sender ended the batch, -1 on error, -2 on no answer, or a stop
    int run();

private:
    int tryz(bool first);
    int answerHeader(int c, int &rqinits, bool &again);
    int takeFileHeader(bool &again);
    void takeSinit();
    void ackbibi();
    int rzfile();
    int receiveData(int &retries);
    int storeSubpacket(int endCode);
    int atEof();

    TransferCore &m_core;
    ReceivedFile &m_file;
    int m_ackEvery = 0;
    int m_hdrType = 1; // the header tryz sends: ZRINIT, or ZSKIP / ZFERR after a refused file
    int m_timeouts = 0;
    QByteArray m_fileInfo;
};
