// satellite_sim: plays the devices of the satellite map on a CAN bus (Qt's virtual CAN bus), so the
// whole system can be run without hardware. A test tool, not one of the programs.
//
//   satellite_sim --bus tcp://127.0.0.1:PORT/can0 [--dir D] [--rules FILE] [--drop-acks P]
//                 [--delay-acks P] [--ack-delay-ms MS] [--seed N] [--telnet-device ADDR]
//                 [--scratch DIR] [--real-shell] [--exit-with-stdin]
//
// Reads resources/maps/map.xml and resources/devices/*.xml under --dir (the working directory by
// default) and its rules from resources/simulator/satellite_sim.json. Prints "satellite simulator
// ready" once it is on the bus; each thing it does is a line on standard output. Ends on SIGTERM /
// SIGINT / SIGHUP, and with --exit-with-stdin when its standard input closes.

#include "bus_node.h"
#include "device_shell.h"
#include "line_limiter.h"
#include "log_file_access.h"
#include "satellite_rules.h"
#include "satellite_simulator.h"
#include "simulated_shell.h"
#include "telbus_data_model.h"
#include "tool_lifetime.h"
#include "tree_model.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void say(const QString &line)
{
    const QByteArray text =
        (QDateTime::currentDateTimeUtc().toString(QStringLiteral("hh:mm:ss.zzz ")) + line + QLatin1Char('\n'))
            .toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

// Quiet the data model's own diagnostics into the same log, a few hundred lines a minute at
// most from each place in the code.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (LineLimiter::process().admit(type, context, text))
        say(QStringLiteral("model: ") + text);
}

int percent(const QCommandLineParser &cli, const QString &name, bool *ok)
{
    bool good = false;
    const int v = cli.value(name).toInt(&good);
    if (!good || v < 0 || v > 100)
        *ok = false;
    return v;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Plays the devices of the satellite map on a CAN bus."));
    cli.addHelpOption();
    const auto opt = [&cli](const char *name, const char *text, const char *value = nullptr,
                            const char *def = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(text));
        if (value)
            o.setValueName(QString::fromLatin1(value));
        if (def)
            o.setDefaultValue(QString::fromLatin1(def));
        cli.addOption(o);
    };
    opt("bus", "CAN interface, e.g. tcp://127.0.0.1:PORT/can0 for a virtual bus of its own.", "name", "can0");
    opt("plugin", "Qt Serial Bus plugin.", "name", "virtualcan");
    opt("dir", "Folder holding resources/ (default: the working directory).", "path");
    opt("rules", "Rules file (default: resources/simulator/satellite_sim.json).", "file",
        "resources/simulator/satellite_sim.json");
    opt("drop-acks", "Percentage of firmware acknowledgements dropped.", "percent", "0");
    opt("delay-acks", "Percentage of firmware acknowledgements held back.", "percent", "0");
    opt("ack-delay-ms", "How long a held-back acknowledgement waits.", "ms", "1500");
    opt("seed", "Seed of the random choices (telemetry walks, dropped acknowledgements).", "n");
    opt("telnet-device", "Address of the device with the shell (hex; default: the rules file's).", "addr");
    opt("scratch", "The shell's own folder (default: satellite_files/ in the working directory).", "path",
        "satellite_files");
    opt("real-shell", "Run a real /bin/sh in the scratch folder instead of the simulated shell. Anyone who "
                      "reaches the gateway's telnet port then has a shell on this machine.");
    opt("exit-with-stdin", "End when standard input is closed.");
    cli.process(app);

    if (cli.isSet(QStringLiteral("dir")) && !QDir::setCurrent(cli.value(QStringLiteral("dir")))) {
        std::fprintf(stderr, "satellite_sim: no folder %s\n", qPrintable(cli.value(QStringLiteral("dir"))));
        return 2;
    }
    bool ok = true;
    SatelliteSimulator::AckFaults faults;
    faults.dropPercent = percent(cli, QStringLiteral("drop-acks"), &ok);
    faults.delayPercent = percent(cli, QStringLiteral("delay-acks"), &ok);
    faults.delayMs = cli.value(QStringLiteral("ack-delay-ms")).toInt();
    if (!ok || faults.delayMs < 0 || faults.delayMs > 600000) {
        std::fprintf(stderr, "satellite_sim: percentages are 0 to 100, the delay 0 to 600000 ms\n");
        return 2;
    }

    SatelliteRules rules;
    QString error;
    if (!SatelliteRules::load(cli.value(QStringLiteral("rules")), &rules, &error)) {
        std::fprintf(stderr, "satellite_sim: rules: %s\n", qPrintable(error));
        return 2;
    }
    if (cli.isSet(QStringLiteral("telnet-device"))) {
        QString text = cli.value(QStringLiteral("telnet-device"));
        if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            text = text.mid(2);
        bool hexOk = false;
        const uint a = text.toUInt(&hexOk, 16);
        if (!hexOk || a == 0 || a > TRANSPORT_MAX_ADDRESS) {
            std::fprintf(stderr, "satellite_sim: the telnet device is a hexadecimal address, 1 to 3fff\n");
            return 2;
        }
        rules.telnetDevice = quint16(a);
    }

    qInstallMessageHandler(messageHandler);
    LineLimiter::watchWindows(&app);
    TelbusDataModel descriptions;
    descriptions.loadAllDevices();
    TreeModel map(&descriptions, {QStringLiteral("resources/maps/map.xml")});
    SatelliteSimulator sim(&map, rules);
    sim.setLogFunction(say);
    sim.setAckFaults(faults);
    if (cli.isSet(QStringLiteral("seed")))
        sim.setSeed(cli.value(QStringLiteral("seed")).toUInt());
    else
        sim.setSeed(quint32(QDateTime::currentMSecsSinceEpoch()));
    sim.checkRules();

    BusNode node(cli.value(QStringLiteral("plugin")), cli.value(QStringLiteral("bus")));
    node.onLog = say;
    // The shell's output waits in the shell while the bus is busy, as on a real device.
    const auto sendOnBus = [&node](const telbus_message &msg) -> qint64 {
        return node.send(msg, BusNode::Yielding) ? msg.dlen : -1;
    };
    // What the simulator sends while it handles a message answers it; the rest is telemetry (and
    // held-back acknowledgements), which a flood of commands must not keep off the bus.
    bool answering = false;
    sim.setSendFunction([&node, &answering](const telbus_message &m) {
        return node.send(m, answering ? BusNode::Reply : BusNode::Always);
    });

    // The shell of the telnet device: simulated by default, a real one only when asked.
    const QString scratch = QDir(cli.value(QStringLiteral("scratch"))).absolutePath();
    QDir().mkpath(scratch);
    // Made once, never through a link or onto a pipe someone put at its name; a file already
    // there is left as it is.
    const QString readme = scratch + QStringLiteral("/readme.txt");
    const QFileInfo readmeInfo(readme);
    if (!readmeInfo.isFile() || readmeInfo.isSymLink()) {
        QFile f;
        const LogFileAccess::NewFiles made =
            LogFileAccess::createNew(f, readme, LogFileAccess::Suffixes::None);
        if (made.ok())
            f.write("A file of the simulated device. Fetch it with the terminal's receive button.\n");
        else
            say(QStringLiteral("readme.txt not made: ") + made.failure);
    }
    std::unique_ptr<SimulatedShell> simulatedShell;
    std::unique_ptr<DeviceShell> realShell;
    if (cli.isSet(QStringLiteral("real-shell"))) {
        say(QStringLiteral("WARNING: --real-shell: telnet device %1 runs /bin/sh in %2; whoever reaches the "
                           "gateway's telnet port can run commands on this machine")
                .arg(rules.telnetDevice, 0, 16)
                .arg(scratch));
        realShell = std::make_unique<DeviceShell>(rules.telnetDevice);
        realShell->setSendFunction(sendOnBus);
        if (!realShell->start(scratch))
            return 1;
    } else {
        simulatedShell = std::make_unique<SimulatedShell>(rules.telnetDevice, scratch);
        simulatedShell->setSendFunction(sendOnBus);
    }
    node.onMessage = [&](const telbus_message &msg) {
        if (msg.msg_id == 0xFFF0 || msg.msg_id == 0xFFF1) {
            if (msg.dst != rules.telnetDevice)
                sim.sayRepeated(
                    QStringLiteral("telnet elsewhere"),
                    QStringLiteral("telnet data for %1: not the telnet device, ignored").arg(msg.dst, 0, 16));
            else if (realShell)
                realShell->deliver(msg);
            else
                simulatedShell->deliver(msg);
            return;
        }
        answering = true;
        sim.deliver(msg);
        answering = false;
    };

    // The bus: the gateway normally hosts it; until it is reachable the simulator tries again.
    const QString bus = cli.value(QStringLiteral("bus"));
    bool waitingSaid = false;
    QTimer retry;
    retry.setSingleShot(true);
    retry.setInterval(500);
    QObject::connect(&node, &BusNode::readyChanged, &app, [&](bool ready) {
        if (ready) {
            waitingSaid = false;
            say(QStringLiteral("satellite simulator ready on %1 (telnet device %2, %3 shell)")
                    .arg(bus)
                    .arg(rules.telnetDevice, 0, 16)
                    .arg(realShell ? QStringLiteral("real") : QStringLiteral("simulated")));
            sim.startTelemetry();
        } else {
            say(QStringLiteral("the bus %1 went away; trying again").arg(bus));
            sim.stopTelemetry();
            retry.start();
        }
    });
    const auto connectBus = [&] {
        if (node.open())
            return;
        if (!waitingSaid)
            say(QStringLiteral("the bus %1 is not reachable; trying again").arg(bus));
        waitingSaid = true;
        retry.start();
    };
    QObject::connect(&retry, &QTimer::timeout, &app, connectBus);
    connectBus();

    tool_lifetime::quitOnSignalsAndStdin(app, cli.isSet(QStringLiteral("exit-with-stdin")));

    const int code = TerminationSignals::exec();
    say(QStringLiteral("satellite simulator stopped"));
    sim.stopTelemetry();
    simulatedShell.reset();
    if (realShell)
        realShell->stop();
    node.close();
    return code;
}
