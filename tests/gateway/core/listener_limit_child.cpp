// A child program for the descriptor-limit tests: lowers its own limit of open files with
// setrlimit, then serves the gateway's TCP server on a free port and, when a device address is
// given, that device's telnet bridge, until its standard input closes. It prints "port N" once
// listening; its diagnostics go to the standard error as Qt writes them.
//
// Usage: listener_limit_child <max open files> [telnet device address]

#include "telbus_tcp_server.h"
#include "telbus_telnet.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace zgw;

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = rlim_t(std::strtoul(argv[1], nullptr, 10));
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 3;
    const quint16 device = argc > 2 ? quint16(std::strtoul(argv[2], nullptr, 0)) : 0;

    QCoreApplication app(argc, argv);
    TelbusTCPserver server(0);
    // The test's clients wait unidentified for a while; none is closed for it meanwhile.
    server.setIdentificationTimeout(120000);
    if (!server.startListening())
        return 4;
    std::unique_ptr<TelbusTelnet> bridge;
    if (device != 0) {
        bridge = std::make_unique<TelbusTelnet>(device, nullptr, 0x1, TelbusTelnet::MessageId, true, false, 0, 0,
                                                false, [](const telbus_message &m) { return qint64(m.dlen); });
        if (!bridge->isListening())
            return 5;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    std::printf("port %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
