// device_shell_sim: plays the shell of one device on a CAN bus (Qt's virtual CAN bus by default),
// through the project's CAN transport. A test tool, not part of the programs.
//
//   device_shell_sim [--address 2] [--peer 1] [--plugin virtualcan] [--interface can0] [--dir D]
//                    [--exit-with-stdin]
//
// Addresses are hexadecimal. Prints "device shell ready" once the bus is connected and the shell
// runs. Ends on SIGTERM / SIGINT / SIGHUP (the shell goes with its terminal), and with --exit-with-stdin also
// when its standard input is closed (so a test's child never outlives the test).

#include "can_bus_link.h"
#include "can_transport.h"
#include "config_number.h"
#include "device_shell.h"
#include "line_limiter.h"
#include "repeated_diagnostic.h"
#include "tool_lifetime.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <map>
#include <memory>

using namespace zgw;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LineLimiter::installHandler(&app);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Plays the shell of one device on a CAN bus."));
    cli.addHelpOption();
    cli.addOption({QStringLiteral("address"), QStringLiteral("Device address (hex)."), QStringLiteral("addr"),
                   QStringLiteral("2")});
    cli.addOption({QStringLiteral("peer"), QStringLiteral("Address answered before the first message (hex)."),
                   QStringLiteral("addr"), QStringLiteral("1")});
    cli.addOption({QStringLiteral("plugin"), QStringLiteral("Qt Serial Bus plugin."), QStringLiteral("name"),
                   QStringLiteral("virtualcan")});
    cli.addOption({QStringLiteral("interface"), QStringLiteral("CAN interface."), QStringLiteral("name"),
                   QStringLiteral("can0")});
    cli.addOption(
        {QStringLiteral("dir"), QStringLiteral("Working directory of the shell."), QStringLiteral("path")});
    cli.addOption({QStringLiteral("exit-with-stdin"), QStringLiteral("End when standard input is closed.")});
    cli.process(app);

    const ConfigNumber address = parseConfigHex(cli.value(QStringLiteral("address")));
    const ConfigNumber peer = parseConfigHex(cli.value(QStringLiteral("peer")));
    if (!address.ok() || address.value > TRANSPORT_MAX_ADDRESS || !peer.ok() ||
        peer.value > TRANSPORT_MAX_ADDRESS) {
        std::fprintf(stderr, "device_shell_sim: addresses are hexadecimal, 0 to 3fff\n");
        return 2;
    }

    std::map<int, std::unique_ptr<RepeatedDiagnostic>> errorNotes; // outlives the link that reports
    can_transport link;
    DeviceShell shell(quint16(address.value));
    shell.setPeer(quint16(peer.value));
    link.on_message = [&shell](const telbus_message &msg, const std::optional<AX25Header> &) {
        shell.deliver(msg);
    };
    // A peer can send frames the transport cannot use at will: a few lines a minute of each error,
    // then a count.
    link.on_error = [&errorNotes](can_transport_error code) {
        std::unique_ptr<RepeatedDiagnostic> &note = errorNotes[int(code)];
        if (!note)
            note = std::make_unique<RepeatedDiagnostic>(QtWarningMsg);
        note->report(QStringLiteral("device_shell_sim: transport error %1 %2")
                         .arg(int(code))
                         .arg(QLatin1String(can_transport_error_name(int(code)))));
    };
    // The bus takes frames at its own pace; beyond two messages queued the shell's output waits in
    // the shell, as on a device with a small send buffer, so an interrupt stops the flow soon.
    shell.setSendFunction([&link](const telbus_message &msg) -> qint64 {
        if (link.tx_queue.size() >= 2)
            return -1;
        return can_transport_send(&link, msg);
    });

    auto *bus = new CanBusLink(cli.value(QStringLiteral("plugin")), cli.value(QStringLiteral("interface")));
    bool announced = false;
    QObject::connect(bus, &AbstractConnector::stateChanges, &app, [&](AbstractConnector::HWState s) {
        if (s == AbstractConnector::HW_READY && !announced) {
            announced = true;
            std::printf("device shell ready\n");
            std::fflush(stdout);
        } else if (s == AbstractConnector::HW_ERROR) {
            std::fprintf(stderr, "device_shell_sim: the CAN bus failed\n");
            QCoreApplication::exit(1);
        }
    });
    if (!shell.start(cli.value(QStringLiteral("dir"))))
        return 1;
    set_transport_connector(&link, bus);

    tool_lifetime::quitOnSignalsAndStdin(app, cli.isSet(QStringLiteral("exit-with-stdin")));

    const int code = TerminationSignals::exec();
    shell.stop();
    can_transport_deinit(&link);
    LineLimiter::writeAll();
    return code;
}
