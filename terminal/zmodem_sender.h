#pragma once

#include <QByteArray>

class SentFile;
class TransferCore;

// The ZMODEM sending side of one transfer: the receiver's ZRINIT, the ZFILE offer, data frames with
// the adaptive or fixed subpacket length, windows and flow limits, ZEOF, and the closing ZFIN.
class ZmodemSender
{
public:
    // window 0: no window; fixedBlock 0: the adaptive subpacket length
    ZmodemSender(TransferCore &core, SentFile &file, int window, int fixedBlock);

    // ZCOMPL after a complete batch, -1 on failure, or a stop
    int run(const QString &path);
    // After the receiver's ZRINIT is due: the offer, the data and the end of the session.
    int offerAndSend(bool logSkip);

private:
    int awaitReceiverInit();
    void takeReceiverInit();
    int zsendfile();
    void sendZfile();
    int resendOrFail(int &retries);
    int fileCrc();
    int startAt(int &retries);
    int sendData();
    int sendFrame(int &lastLen);
    quint8 endCodeFor(qint64 got, int &windowCount, int &bufCount, int spacing) const;
    bool receiverInterrupts();
    int sendEof();
    int getinsync(bool anyAck);
    int takeRpos();
    void finishSession();
    int nextBlockLength();

    TransferCore &m_core;
    SentFile &m_file;
    QByteArray m_info;
    QByteArray m_txBuf;
    int m_window = 0;
    int m_fixedBlock = 0;
    int m_blockLen = 128;
    int m_maxBlock = 1024;
    int m_rxBufLen = 0;
    bool m_canFdx = true;
    quint32 m_lastSync = 0;
    qint64 m_lastAckPos = 0;
    int m_errorCount = 0;
    int m_blkCalls = 0;
    int m_blkLastErrors = 0;
    bool m_eofSeen = false;
};
