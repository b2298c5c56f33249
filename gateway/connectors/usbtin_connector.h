#pragma once

#include "abstract_connector.h"
#include "kept_link_notes.h"
#include "slcan_line_parser.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>

#include <memory>

class QMessageBox;

namespace zgw {

class OperatorPrompt;

// Reaches the CAN bus through a USB serial adapter speaking SLCAN at 115200 baud, 1 Mbit/s on
// the bus. Frames go out one at a time: sendFrame writes a line and returns FramePending; the
// adapter's 'z'/'Z' (or 500 ms without one) completes the frame, and the CAN transport then sends
// the next. A frame the adapter never acknowledges only costs those 500 ms: the rest of its
// message still goes out, so every frame of a message reported sent was written. Nothing here
// waits in an event loop. A hardware version request every second checks
// that the adapter still answers; after more than five unanswered checks it is opened again.
class USBtinConnector : public AbstractConnector
{
    Q_OBJECT
public:
    enum HWDevice
    {
        HW_DevQuellbox = 0,   // USB-CAN converter, hardware version "0100"
        HW_DevMLKsniffer = 1, // high-speed CAN sniffer, hardware version "0200"
    };
    Q_ENUM(HWDevice)

    // One serial port as the search sees it (QSerialPortInfo on a real machine, a list in tests).
    struct PortEntry
    {
        QString portName;    // "ttyACM0"
        QString description; // USB product description
        QString manufacturer;
    };
    struct PortSearch
    {
        QString port; // name or path to open; empty when nothing fits
        QtMsgType severity = QtInfoMsg;
        QString diagnostic;
    };

    static constexpr int BaudRate = 115200;
    static constexpr int AckTimeoutMs = 500;

    USBtinConnector(const QString &portName, bool portNameStrictly, QObject *parent = nullptr);
    ~USBtinConnector() override;

    static QList<PortEntry> availablePorts();
    // Finds the adapter: a listed port whose name is the configured one (the text after the last
    // '/'), else the configured name itself when that device file exists (a pseudo-terminal is
    // not listed), else -- unless `strictly` -- a port whose USB description names the adapter.
    // Of several such ports the prompt chooses, or the first is taken. Logs nothing.
    static PortSearch findSerialPort(const QString &name, bool strictly, const QList<PortEntry> &ports,
                                     OperatorPrompt *prompt = nullptr);
    // The same over the machine's ports, with the diagnostic logged.
    static QString findSerialPort(const QString &name, bool strictly, OperatorPrompt *prompt = nullptr);

    // Asked when several adapters match; never on the retry path unless it answers without a
    // window. Not owned; null: the first is taken.
    void setOperatorPrompt(OperatorPrompt *prompt) { m_prompt = prompt; }
    // Hardware check period and answer deadline (1000 ms each); tests shorten them.
    void setCheckIntervals(int checkMs, int noAckMs);
    void setAckTimeout(int ms) { m_frameTimer.setInterval(ms); }
    // The notes its adapter's repeated lines are counted in; the factory hands every connector it
    // builds the same ones. Until then the connector has notes of its own.
    void setNotes(std::shared_ptr<UsbAdapterNotes> notes) { m_notes = std::move(notes); }

    QString portName() const { return m_portName; }
    HWDevice hwDevice() const { return m_hwDevice; }
    QString toolFirmwareVersion() const { return m_firmwareVersion; }
    quint32 checkMisses() const { return m_checkMisses; }
    quint64 droppedLines() const { return m_parser.droppedLines(); }
    quint64 ackTimeouts() const { return m_ackTimeouts; }

public slots:
    void HW_init() override;
    void HW_close() override;
    quint32 rxCurrentBytesCount() override;
    qint64 sendMessage(const telbus_message &msg) override;
    void setPortName(const QString &name) override;
    int sendFrame(const can_message &frame) override;
    void setState(zgw::AbstractConnector::HWState newState) override;

private slots:
    void handleReadyRead();
    void handleError(QSerialPort::SerialPortError error);
    void handleBytesWritten(qint64 bytes);
    void handleTimeoutCheckHw();
    void handleTimeoutNoAck();
    void handleFrameTimeout();

private:
    void setState(zgw::AbstractConnector::HWState newState, quint32 detail);
    bool writeLine(const QByteArray &line);
    void handleItem(const SlcanLineParser::Item &item);
    void finishFrame(bool ok);
    void sayHardwareKind();
    void showNoAdapterBox();

    QSerialPort *m_port = nullptr;
    SlcanLineParser m_parser;
    QString m_portName;
    bool m_portNameStrictly = false;
    OperatorPrompt *m_prompt = nullptr;

    HWDevice m_hwDevice = HW_DevMLKsniffer;
    bool m_hwDeviceKnown = false;
    QString m_firmwareVersion;
    QTimer m_timerCheckHw;
    QTimer m_timerNoAck;
    quint32 m_checkMisses = 0;
    quint32 m_hwAnswers = 0;

    // The frame with the adapter: at most one, until its acknowledgement or m_frameTimer.
    bool m_frameInFlight = false;
    QTimer m_frameTimer;
    QElapsedTimer m_frameClock;
    quint64 m_ackTimeouts = 0;
    std::shared_ptr<UsbAdapterNotes> m_notes = std::make_shared<UsbAdapterNotes>();
    // Bumped on every open and close, so work queued for an earlier opening is dropped.
    quint64 m_generation = 0;
};

} // namespace zgw
