/*
 * Drives a CAN adapter over a serial port with SLCAN text lines and connects it to the CAN
 * transport through the AbstractConnector hooks. HW_init finds the port, opens it, sends the setup
 * lines and starts a hardware check that repeats every second; HW_close reverses this and reports
 * the link down first. Received bytes go through m_parser into items. handleItem turns these into
 * received frames, frame completions, the hardware kind and firmware notes. sendFrame keeps at
 * most one frame in flight, which ends on an acknowledgement, on m_frameTimer, or when the link
 * leaves HW_READY. m_generation is bumped on each open attempt, close and failing serial error, so
 * that work begun for an earlier opening stops.
 */
#include "usbtin_connector.h"

#include "can_transport.h"
#include "operator_prompt.h"
#include "outside_text.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace zgw {

namespace {

// True when the port's USB description or manufacturer contains either name below, ignoring case;
// findSerialPort collects such ports as candidates when the configured name does not fit.
bool describesAdapter(const USBtinConnector::PortEntry &p)
{
    static const char *const names[] = {"STMicroelectronics Virtual COM Port", "MELKAN"};
    for (const char *n : names) {
        const QString s = QString::fromLatin1(n);
        if (p.description.contains(s, Qt::CaseInsensitive) || p.manufacturer.contains(s, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The device file a configured name stands for: a path as given, a bare name under /dev.
QString devicePath(const QString &name)
{
    // Example: "ttyACM0" becomes "/dev/ttyACM0", while "/dev/pts/3" is used as given.
    return name.contains(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

} // namespace

// Only configures the timers and wires the signals; the hardware check starts later, when HW_init
// or setState reaches HW_READY. The stateChanges emitted here reaches no receiver, since nothing
// can be connected before construction returns.
USBtinConnector::USBtinConnector(const QString &portName, bool portNameStrictly, QObject *parent)
    : AbstractConnector(parent), m_port(new QSerialPort(this)), m_portName(portName),
      m_portNameStrictly(portNameStrictly)
{
    m_timerCheckHw.setInterval(1000);
    m_timerNoAck.setInterval(1000);
    // AckTimeoutMs is 500; the timer is single-shot and sendFrame restarts it for each frame.
    m_frameTimer.setInterval(AckTimeoutMs);
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer); // a frame without acknowledgement waits its 500 ms
    connect(m_port, &QSerialPort::readyRead, this, &USBtinConnector::handleReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &USBtinConnector::handleError);
    connect(m_port, &QSerialPort::bytesWritten, this, &USBtinConnector::handleBytesWritten);
    connect(&m_timerCheckHw, &QTimer::timeout, this, &USBtinConnector::handleTimeoutCheckHw);
    connect(&m_timerNoAck, &QTimer::timeout, this, &USBtinConnector::handleTimeoutNoAck);
    connect(&m_frameTimer, &QTimer::timeout, this, &USBtinConnector::handleFrameTimeout);
    hwState = HW_NOTINIT;
    emit stateChanges(HW_NOTINIT);
}

USBtinConnector::~USBtinConnector()
{
    if (transport())
        can_transport_release(transport(), this); // closes this one (HW_close) and detaches it
    // If the port is still open, the SLCAN close line is written and flushed so it reaches the
    // adapter before the port closes.
    m_timerCheckHw.stop();
    m_timerNoAck.stop();
    m_frameTimer.stop();
    if (m_port->isOpen()) {
        m_port->write("C\r");
        m_port->flush();
        m_port->close();
    }
}

// Copies the system list into PortEntry values, so the search can also run over a list that tests
// build.
QList<USBtinConnector::PortEntry> USBtinConnector::availablePorts()
{
    QList<PortEntry> out;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &i : infos)
        out.append({i.portName(), i.description(), i.manufacturer()});
    return out;
}

// Ordered outcomes once nothing matches by name or file: no ports at all gives a critical "No
// serial devices"; no candidate gives a critical "No MELKAN"; `strictly` gives a critical refusal;
// otherwise a candidate is taken.
USBtinConnector::PortSearch USBtinConnector::findSerialPort(const QString &name, bool strictly,
                                                            const QList<PortEntry> &ports,
                                                            OperatorPrompt *prompt)
{
    PortSearch r;
    // Example: "/dev/ttyACM1" gives key "ttyACM1". With no '/', lastIndexOf gives -1 and mid(0)
    // keeps the whole name. An empty name gives an empty key that matches nothing and skips the
    // device-file check.
    const QString key = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    QList<PortEntry> candidates;
    QStringList notes;
    for (const PortEntry &p : ports) {
        // The first exact match returns at once, with no diagnostic; the notes of candidates seen
        // before it are dropped.
        if (!key.isEmpty() && p.portName.compare(key, Qt::CaseInsensitive) == 0) {
            r.port = p.portName;
            return r;
        }
        if (describesAdapter(p)) {
            candidates.append(p);
            notes << QStringLiteral("Device description: %1, Port: %2")
                         .arg(escapeOutsideText(p.description), p.portName);
        }
    }
    // A configured port that is not listed (a pseudo-terminal, an adapter the system describes
    // differently) is still opened when its device file is there.
    if (!key.isEmpty() && QFileInfo::exists(devicePath(name))) {
        // The name is returned as configured, not the /dev path, and severity stays QtInfoMsg, so
        // the wrapper logs this at info level.
        r.port = name;
        r.diagnostic = QStringLiteral("Serial port %1 is not listed; opening it as configured").arg(name);
        return r;
    }
    // With no ports, candidates is empty too; this check comes first so the report names the
    // broader cause.
    if (ports.isEmpty()) {
        r.severity = QtCriticalMsg;
        r.diagnostic = QStringLiteral("No serial devices available!");
        return r;
    }
    if (candidates.isEmpty()) {
        r.severity = QtCriticalMsg;
        r.diagnostic = QStringLiteral("No MELKAN devices available!");
        return r;
    }
    // Reached only when the configured name is neither listed nor an existing file; a matching
    // adapter under another name is then refused.
    if (strictly) {
        r.severity = QtCriticalMsg;
        r.diagnostic = QStringLiteral("No serial port named %1 (only that port is accepted)").arg(name);
        return r;
    }
    int chosen = 0;
    if (candidates.size() > 1) {
        QStringList items;
        for (const PortEntry &p : candidates)
            items << QStringLiteral("%1, %2").arg(p.portName, escapeOutsideText(p.description));
        if (prompt) {
            chosen = prompt->chooseDevice(QString(), items);
            // An answer outside the list, such as a negative one, falls back to the first
            // candidate.
            if (chosen < 0 || chosen >= candidates.size())
                chosen = 0;
        } else {
            // Without a prompt, the choice is recorded in the notes and severity rises to warning;
            // with a prompt, severity stays info.
            notes << QStringLiteral("Several CAN adapters found; taking the first: %1").arg(items.first());
            r.severity = QtWarningMsg;
        }
    }
    r.port = candidates.at(chosen).portName;
    // One "Device description" line per candidate, plus any choice note, joined by newlines; a
    // single candidate yields one info line.
    r.diagnostic = notes.join(QLatin1Char('\n'));
    return r;
}

// Critical and fatal results log at qCritical, warnings at qWarning, the rest at qInfo; an empty
// diagnostic logs nothing. Returns an empty string when no port fits.
QString USBtinConnector::findSerialPort(const QString &name, bool strictly, OperatorPrompt *prompt)
{
    const PortSearch r = findSerialPort(name, strictly, availablePorts(), prompt);
    if (!r.diagnostic.isEmpty()) {
        switch (r.severity) {
        case QtCriticalMsg:
        case QtFatalMsg:
            qCritical().noquote() << r.diagnostic;
            break;
        case QtWarningMsg:
            qWarning().noquote() << r.diagnostic;
            break;
        default:
            qInfo().noquote() << r.diagnostic;
        }
    }
    return r.port;
}

void USBtinConnector::setCheckIntervals(int checkMs, int noAckMs)
{
    m_timerCheckHw.setInterval(checkMs);
    m_timerNoAck.setInterval(noAckMs);
}

// Also the re-open path used by handleTimeoutNoAck and by the base's handleReconnectTimeout.
// Bumping the generation first drops any deferred close or read loop from the earlier opening, and
// the frame in flight is failed.
void USBtinConnector::HW_init()
{
    ++m_generation;
    finishFrame(false);

    // The prompt is offered only while the GUI is enabled. A found port replaces m_portName, so
    // later re-opens start from it; when nothing is found, the old name is still tried.
    const QString found = findSerialPort(m_portName, m_portNameStrictly, guiEnabled ? m_prompt : nullptr);
    if (!found.isEmpty()) {
        m_portName = found;
    } else {
        // Never end the program for a missing adapter: the open below fails, the serial error
        // sets HW_ERROR, and the routing core's retry brings the adapter back when it returns.
        qCritical().noquote() << tr("No CAN adapters found. Connection failed.");
        showNoAdapterBox();
    }

    qInfo() << "reconnect";
    // Clears parser state so a partial line from the previous opening is not joined with new
    // bytes.
    m_parser.reset();
    rxPendingBytes = 0;
    if (m_port->isOpen())
        m_port->close();
    m_port->setPortName(m_portName);
    m_port->setBaudRate(BaudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // A failed open can emit errorOccurred during the call; handleError then bumps m_generation
    // and sets HW_ERROR with its own detail.
    const quint64 gen = m_generation;
    if (!m_port->open(QIODevice::ReadWrite)) {
        // handleError has logged why. Even a permission error ends in HW_ERROR here: the routing
        // core retries only a failed link, and this one cannot work until it is opened again.
        if (gen == m_generation || hwState != HW_ERROR)
            setState(HW_ERROR, quint32(m_port->error()));
        return;
    }
    // A handler that ran during a successful open started a newer generation; its state stands.
    if (gen != m_generation)
        return;

    // In SLCAN, V asks for the hardware version, v for the firmware version, S8 selects 1 Mbit/s
    // and O opens the channel. The version answer's own setState(HW_READY) is then a no-op.
    setState(HW_READY, 0);
    writeLine("V\r");
    writeLine("v\r");
    writeLine("S8\r");
    writeLine("O\r");
    // Repeated because setState returns early when the state was already HW_READY, and would then
    // not restart the check.
    m_timerNoAck.stop();
    m_timerCheckHw.start();
    if (m_prompt)
        m_prompt->withdrawNoAdapter();
}

void USBtinConnector::HW_close()
{
    // A stop closes the link and then releases it: the second close finds nothing open.
    if (hwState == HW_NOTINIT && !m_port->isOpen())
        return;
    // Stops a read loop, or a deferred close, that belongs to the opening being closed.
    ++m_generation;
    qInfo() << "USBtinConnector: HW_close";
    // While the link still reads HW_READY the transport would fail the frame with the adapter on
    // its own and send the next; told first, it drops the whole queue with one report.
    reportLinkDown();
    if (m_port->isOpen()) {
        m_port->write("C\r");
        m_port->flush();
    }
    m_timerCheckHw.stop();
    m_timerNoAck.stop();
    finishFrame(false);
    if (m_port->isOpen())
        m_port->close(); // a closed port would report NotOpenError, which sets HW_ERROR
    m_parser.reset();
    rxPendingBytes = 0;
    // HW_NOTINIT also clears hwInfo; a second close returns early at the guard above.
    setState(HW_NOTINIT, 0);
}

// Asks the parser directly, rather than using the copy in rxPendingBytes that the base returns.
quint32 USBtinConnector::rxCurrentBytesCount()
{
    return quint32(m_parser.pendingBytes());
}

// The transport splits an accepted message into frames, which come back one by one through
// sendFrame.
qint64 USBtinConnector::sendMessage(const telbus_message &msg)
{
    if (hwState != HW_READY)
        return -1;
    return sendThroughTransport(msg);
}

// Takes effect at the next HW_init, where the port search may still replace it.
void USBtinConnector::setPortName(const QString &name)
{
    m_portName = name;
}

// A second frame is refused while one is in flight. A failed write returns FrameFailed without
// starting the timer. m_frameClock measures the wait for the timeout note.
int USBtinConnector::sendFrame(const can_message &frame)
{
    if (hwState != HW_READY || !m_port->isOpen() || m_frameInFlight)
        return FrameFailed;
    if (!writeLine(SlcanLineParser::encodeFrame(frame)))
        return FrameFailed;
    m_frameInFlight = true;
    m_frameClock.start();
    m_frameTimer.start();
    return FramePending;
}

void USBtinConnector::setState(zgw::AbstractConnector::HWState newState)
{
    setState(newState, 0);
}

// Unlike the base, emits nothing when the state is unchanged. Entering HW_READY restarts the check
// cycle and announces a hardware kind already known. Leaving it fails the frame in flight before
// stateChanges goes out.
void USBtinConnector::setState(zgw::AbstractConnector::HWState newState, quint32 detail)
{
    if (newState == hwState)
        return;
    hwState = newState;
    switch (newState) {
    case HW_NOTINIT:
        hwInfo = 0;
        break;
    case HW_ERROR:
        hwInfo = detail;
        break;
    case HW_READY:
        m_timerNoAck.stop();
        m_timerCheckHw.start();
        hwInfo = 0;
        if (m_hwDeviceKnown)
            sayHardwareKind();
        break;
    }
    // A frame with the adapter when the link leaves HW_READY has not been confirmed: fail it.
    if (newState != HW_READY)
        finishFrame(false);
    emit stateChanges(newState);
}

bool USBtinConnector::writeLine(const QByteArray &line)
{
    // A negative count is an error and a short count a partial write; both are logged and return
    // false, leaving any retry to the caller.
    const qint64 n = m_port->write(line);
    if (n < 0) {
        qCritical().noquote() << tr("Failed to write the data to port %1, error: %2")
                                     .arg(m_port->portName(), m_port->errorString());
        return false;
    }
    if (n < line.size()) {
        qCritical().noquote() << tr("Failed to write all the data to port %1, error: %2")
                                     .arg(m_port->portName(), m_port->errorString());
        return false;
    }
    return true;
}

void USBtinConnector::handleBytesWritten(qint64 bytes)
{
    // Counts bytes the port reports as written, which can lag behind what writeLine queued.
    txBytesCounter += quint64(bytes);
}

void USBtinConnector::handleReadyRead()
{
    // Emitted once per read, before any line is parsed.
    emit signalCANRx();
    const QByteArray bytes = m_port->readAll();
    rxBytesCounter += quint64(bytes.size());
    QVector<SlcanLineParser::Item> items;
    m_parser.feed(bytes, items);
    // The parser keeps an unfinished line across reads; this mirrors its length for the base
    // counters.
    rxPendingBytes = quint32(m_parser.pendingBytes());
    // Delivery reaches the routing core, which may close or re-open this connector: stop as soon
    // as the opening these bytes belong to is gone.
    const QPointer<USBtinConnector> self(this);
    const quint64 gen = m_generation;
    for (const SlcanLineParser::Item &item : qAsConst(items)) {
        handleItem(item);
        // The QPointer catches deletion during delivery, and the generation catches a close or
        // re-open. Items left over belong to the old opening and are dropped.
        if (!self || gen != m_generation)
            return;
    }
}

void USBtinConnector::handleItem(const SlcanLineParser::Item &item)
{
    using I = SlcanLineParser::Item;
    switch (item.kind) {
    case I::Frame:
        receiveCanFrame(item.frame);
        break;
    case I::Ack:
    case I::AckExtended:
        finishFrame(true); // a surplus acknowledgement (nothing in flight) is ignored
        break;
    case I::HardwareVersion: {
        HWDevice kind;
        if (item.text == "0200")
            kind = HW_DevMLKsniffer;
        else if (item.text == "0100")
            kind = HW_DevQuellbox;
        else
            break; // an unknown adapter version is no answer
        // Announces only the first answer or a change of kind, so the once-a-second answers do not
        // repeat the note.
        const bool announce = !m_hwDeviceKnown || kind != m_hwDevice;
        m_hwDevice = kind;
        m_hwDeviceKnown = true;
        // Counts answers since the last check request; handleTimeoutNoAck reads it.
        ++m_hwAnswers;
        if (announce && hwState == HW_READY)
            sayHardwareKind();
        // An answer while not in HW_READY brings the link back. setState then announces the kind,
        // which is why 359 announces only when already ready.
        setState(HW_READY, 0);
        break;
    }
    case I::FirmwareVersion:
        m_firmwareVersion = QString::fromLatin1(item.text);
        // The adapter's own bytes.
        m_notes->firmware.report("Tool firmware version: " + escapeOutsideText(m_firmwareVersion) +
                                 ", Port: " + m_portName);
        break;
    case I::Ok:
    // Plain OK and bell replies are ignored.
    case I::Bell:
        break;
    }
}

void USBtinConnector::sayHardwareKind()
{
    // Any kind other than the sniffer gets the warning.
    if (m_hwDevice == HW_DevMLKsniffer)
        m_notes->hwKind.report(QStringLiteral("High-speed CAN sniffer found"), QtInfoMsg);
    else
        m_notes->hwKind.report(
            QStringLiteral("Low-speed CAN sniffer found, packets from bursts can be skipped"), QtWarningMsg);
}

void USBtinConnector::finishFrame(bool ok)
{
    if (!m_frameInFlight)
        return;
    // The flag is cleared before completeCanFrame, because the transport may send the next frame
    // from inside it, and sendFrame would refuse that frame while the flag is set.
    m_frameInFlight = false;
    m_frameTimer.stop();
    completeCanFrame(ok);
}

void USBtinConnector::handleFrameTimeout()
{
    // Guards a timeout that was already queued when the acknowledgement finished the frame.
    if (!m_frameInFlight)
        return;
    ++m_ackTimeouts;
    m_notes->ackTimeout.report(QStringLiteral("No acknowledgement from the CAN adapter on %1 within %2 ms")
                                   .arg(m_portName)
                                   .arg(m_frameClock.elapsed()));
    // The line went to the adapter; some adapters never acknowledge. The frame counts as written
    // and the next one follows.
    finishFrame(true);
}

// Counts a miss in advance and zeroes the answer count; an answer before the no-answer timer fires
// clears the misses. With 1000 ms per timer, the sixth unanswered check (misses 6 > 5) triggers a
// re-open after about 12 s.
void USBtinConnector::handleTimeoutCheckHw()
{
    m_timerCheckHw.stop();
    m_timerNoAck.start();
    writeLine("V\r");
    m_hwAnswers = 0;
    ++m_checkMisses;
}

void USBtinConnector::handleTimeoutNoAck()
{
    m_timerNoAck.stop();
    if (m_hwAnswers > 0) {
        m_checkMisses = 0;
        m_timerCheckHw.start();
    } else if (m_checkMisses > 5) {
        m_timerCheckHw.stop();
        // HW_ERROR first, so the frame in flight fails and stateChanges reports the error before
        // the re-open.
        setState(HW_ERROR, 0);
        qWarning() << "handleTimeoutNoAck: Reinit!";
        HW_init();
    } else {
        m_timerCheckHw.start();
    }
}

void USBtinConnector::handleError(QSerialPort::SerialPortError error)
{
    const QString port = m_port->portName();
    const QString text = m_port->errorString();
    // Permission and open errors are only logged; HW_init sets HW_ERROR itself after a failed
    // open. Every other code, including those in the default branch, takes the link down.
    bool fails = true;
    switch (error) {
    case QSerialPort::NoError:
        return;
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::ResourceError:
        qCritical().noquote()
            << tr("An resource error occurred on  %1 (%2): check USB connection?").arg(port, text);
        break;
    case QSerialPort::PermissionError:
        qCritical().noquote() << tr("An permission error occurred on  %1 (%2): ").arg(port, text);
        qInfo().noquote() << tr("Try to do something to allow access to device!");
        fails = false;
        break;
    case QSerialPort::OpenError:
        qInfo().noquote() << tr("You are attempting to open an already opened device in this object! Port: "
                                "%1, error string: %2")
                                 .arg(port, text);
        fails = false;
        break;
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
        qCritical().noquote()
            << tr("An I/O error occurred while reading the data from port %1, error: %2").arg(port, text);
        break;
    case QSerialPort::UnsupportedOperationError:
        qCritical().noquote()
            << tr("The requested device operation is not supported or prohibited by the running "
                  "operating system! Port: %1, error string: %2")
                   .arg(port, text);
        break;
    case QSerialPort::UnknownError:
        qCritical().noquote()
            << tr("An unidentified error occurred! Port: %1, error string: %2").arg(port, text);
        break;
    case QSerialPort::TimeoutError:
        qCritical().noquote() << tr("A timeout error occurred! Port: %1, error string: %2").arg(port, text);
        break;
    case QSerialPort::NotOpenError:
        qCritical().noquote()
            << tr("Some operation is executed that can only be successfully performed if the "
                  "device is open! Port: %1, error string: %2")
                   .arg(port, text);
        break;
    default:
        qInfo().noquote() << tr("Some Unknown error occurred! Port: %1, error string: %2").arg(port, text);
        break;
    }
    if (!fails)
        return;
    m_timerCheckHw.stop();
    m_timerNoAck.stop();
    setState(HW_ERROR, quint32(error));
    // Close the dead port once its own signal has returned; a later HW_init opens it again.
    const quint64 gen = ++m_generation;
    QTimer::singleShot(0, this, [this, gen] {
        if (gen == m_generation && m_port->isOpen())
            m_port->close();
    });
}

void USBtinConnector::showNoAdapterBox()
{
    // Shown only with the GUI enabled and a prompt set.
    if (guiEnabled && m_prompt)
        m_prompt->noticeNoAdapter(tr("No CAN adapters found. Connection failed."));
}

} // namespace zgw
