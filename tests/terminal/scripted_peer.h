#pragma once

// Pieces shared by the transfer engine's tests: the engine's log shown when a test fails, and the
// answers of a scripted peer handed to the engine.

#include "c_z_modem.h"
#include "zmodem_encoder.h"
#include "zmodem_protocol.h"

#include <QStringList>
#include <QTimer>
#include <QtTest>

// The engine's transfer-log lines (the last `keep` of them, 0: all), shown when the test failed.
class EngineLog
{
public:
    explicit EngineLog(CZModem &eng, int keep = 0)
    {
        m_conn = QObject::connect(&eng, &CZModem::signal_log_text, &eng, [this, keep](QString &l) {
            lines << l;
            if (keep > 0 && lines.size() > keep)
                lines.removeFirst();
        });
    }
    ~EngineLog()
    {
        QObject::disconnect(m_conn);
        if (QTest::currentTestFailed())
            qWarning("engine log:\n%s", qPrintable(lines.join('\n')));
    }
    Q_DISABLE_COPY(EngineLog)

    QStringList lines;

private:
    QMetaObject::Connection m_conn;
};

// A scripted peer's answer (nothing when empty), handed to the engine from the event loop as a real
// peer's bytes would come.
inline void answerLater(CZModem &eng, QByteArray bytes)
{
    if (!bytes.isEmpty())
        QTimer::singleShot(0, &eng, [&eng, bytes]() mutable { eng.slot_rx_message(bytes); });
}

// The ZRINIT of a scripted receiver: CRC-32, full duplex, overlapped I/O.
inline QByteArray receiverInit(ZmodemEncoder &enc)
{
    const quint8 h[4] = {0, 0, 0, Zm::CANFC32 | Zm::CANFDX | Zm::CANOVIO};
    return enc.hexHeader(Zm::ZRINIT, h);
}
