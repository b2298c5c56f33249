#pragma once

#include "telnet_codec.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// The terminal's link to a telnet bridge port of the gateway: one TCP connection, tried again every
// second (less often while the bridge keeps refusing us), a receive buffer offered to listeners, the
// paced write path and a hex dump of the traffic of each connection under "logs/". In telnet mode (the
// default) 0xFF is doubled on the way out and FF FF collapsed on the way in.
class CTelnetClient : public QObject
{
    Q_OBJECT
public:
    enum ConnState
    {
        ConnPending = 0,
        ConnNone = 1,
        ConnOk = 2,
        ConnError = 3
    };
    Q_ENUM(ConnState)
    enum HwConnState
    {
        HwConnUnknown = 100,
        HwConnPending = 1,
        HwConnOk = 2,
        HwConnError = 0
    };
    Q_ENUM(HwConnState)
    enum ClientRxState
    {
        RxIdle = 0,
        RxMsgFromSat = 1,
        RxSrvInfo = 2,
        RxSrvState = 3
    };
    Q_ENUM(ClientRxState)

    CTelnetClient(const QString &host, int port, int txLatencyMs, QObject *parent = nullptr);
    ~CTelnetClient() override;

    void connectToServer();
    QString stateText() const { return m_stateText; }
    ConnState connState() const { return m_state; }
    void setConnState(ConnState state);
    void setHwConnState(HwConnState state) { m_hwState = state; }

    void setTxLatency(int ms) { m_txLatency = qBound(0, ms, 10000); }
    int txLatency() const { return m_txLatency; }
    void setTelnetMode(bool on) { m_telnet = on; }
    bool telnetMode() const { return m_telnet; }
    // Folder of the traffic dumps; relative paths are taken from the current directory now.
    void setDumpDirectory(const QString &dir);
    QString dumpFileName() const { return m_dump.fileName(); }
    int reconnectInterval() const { return m_reconnect.interval(); }

    // Raw write path: returns the number of bytes given when all went out, -1 on failure.
    int writeDelayed(const QByteArray &bytes, bool now);
    // A typed command line with its line end and local echo.
    int sendLine(const QString &text, bool crlf, bool echo);

    // The dump record of one chunk (exposed for tests).
    static QByteArray dumpRecord(const QByteArray &chunk, bool in, const QDateTime &when);

signals:
    // Offers the receive buffer; the result is the number of leading bytes consumed.
    int signalTelnetRxMessage(QByteArray &data);
    void signalConnChanged(CTelnetClient::ConnState newState);
    void signalClientDisconnected();

public slots:
    void slotConnected();
    void slotDisconnected();
    void slotReadyRead();
    void slotError(QAbstractSocket::SocketError err);
    void slotBytesWritten(qint64 bytes);
    void slotReconnectTimeout();

private:
    void dump(const QByteArray &chunk, bool in);
    void openDump();
    void offerBuffer();

    QTcpSocket *m_socket;
    QString m_host;
    int m_port;
    ConnState m_state = ConnNone;
    HwConnState m_hwState = HwConnUnknown;
    QByteArray m_rxBuffer;
    QTimer m_reconnect;
    QString m_stateText;
    int m_txLatency = 1000;
    bool m_telnet = true;
    TelnetCodec m_codec;
    QString m_dumpDir;
    QFile m_dump;
    bool m_dumpWanted = false;
    QElapsedTimer m_connectedFor;
    bool m_offering = false;
};
