#pragma once

#include <QByteArray>

class SentFile;
class TransferCore;
class ZmodemSender;

// The YMODEM sending side of one transfer: the receiver's start byte, block 0, the data blocks
// (acknowledged, or streamed after 'G'), EOT, and the empty block 0 that ends the batch. A receiver
// that answers with a ZMODEM header gets the file through ZMODEM.
class YmodemSender
{
public:
    YmodemSender(TransferCore &core, SentFile &file, ZmodemSender &zmodem, int fixedBlock)
        : m_core(core), m_file(file), m_zmodem(zmodem), m_fixedBlock(fixedBlock)
    {
    }

    // ZCOMPL after a complete batch, -1 on failure, or a stop
    int run(const QString &path);

private:
    int getnak();
    int sendBlocks(int block0Size);
    int awaitDataStart();
    int sendEot();
    int endBatch();
    int putBlock(int number, const char *data, int len);
    int awaitBlockAck();
    void appendBlock(QByteArray &out, int number, const char *data, int len) const;

    TransferCore &m_core;
    SentFile &m_file;
    ZmodemSender &m_zmodem;
    int m_fixedBlock = 0;
    bool m_streaming = false;
};
