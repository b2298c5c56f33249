#include "gateway_startup.h"

#include "abstract_connector.h"
#include "abstract_connector_factory.h"
#include "can_transport.h"
#include "config_number.h"
#include "error_log_file.h"
#include "gateway_command_line.h"
#include "headless_operator_prompt.h"
#include "line_limiter.h"
#include "log_file_access.h"
#include "protocol_types.h"
#include "server_message_handler.h"
#include "telbus_config_data.h"
#include "telbus_log.h"
#include "telbus_server.h"
#include "telbus_server_widget.h"
#include "telnet_bridge_set.h"
#include "termination_signals.h"
#include "widget_operator_prompt.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCodec>

#include <functional>
#include <memory>

namespace zgw {

namespace {
const char *const kLaunchError = ErrorLogFile::CannotCreate;
} // namespace

std::unique_ptr<QCoreApplication> createGatewayApplication(int &argc, char *argv[], bool withWindow)
{
    // Qt's plugins come from the program's folder and the system, never from the working directory.
    if (!withWindow)
        return std::make_unique<QCoreApplication>(argc, argv);
    // "windowsvista" exists only on Windows. Set before the application reads "-style".
    if (!QApplication::setStyle(QStringLiteral("windowsvista")))
        QApplication::setStyle(QStringLiteral("Fusion"));
    return std::make_unique<QApplication>(argc, argv);
}

int runGateway(int argc, char *argv[], AbstractConnectorFactory &factory)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    GatewayCommandLine commandLine;
    if (commandLine.parse(arguments) == GatewayCommandLine::Action::Exit)
        return commandLine.exitCode();

    // Diagnostics are kept from the very start and reach the error log once it is open.
    ServerMessageHandler::install();
    registerProtocolTypes();
    registerConnectorTypes();
    qRegisterMetaType<tgd_client_info_t>("tgd_client_info_t");
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    // The configuration decides whether there is a window at all, so it is read before the
    // application object: a headless gateway needs no display.
    TelbusConfigData config(TelbusConfigData::startupConfigPath());
    const ConfigSignedNumber disableGui =
        parseConfigSignedDecimal(config.getParam(QStringLiteral("DisableGUI")));
    bool gui = !(disableGui.ok() && disableGui.value != 0);
    // "--headless" runs without the window whatever the configuration says (e.g. on the built-in
    // default, which has one).
    if (commandLine.headless())
        gui = false;
    if (gui && !GatewayCommandLine::hasDisplay() && !commandLine.platformChosen()) {
        qWarning("No display (DISPLAY is not set): the server runs headless, as with --headless");
        gui = false;
    }

    const std::unique_ptr<QCoreApplication> app = createGatewayApplication(argc, argv, gui);
    LineLimiter::watchWindows(app.get());

    // SIGTERM, SIGINT and SIGHUP stop the gateway the normal way: its clients' connections close
    // normally within their bound, then the event loop ends, so the logs are written out and closed.
    // Until the routing core exists there are no connections: the loop ends at once. The action runs
    // again when a stop came before the main loop: the line is said once.
    std::function<void()> stopGateway = [] { QCoreApplication::quit(); };
    TerminationSignals::install(app.get(), [said = false, &stopGateway]() mutable {
        if (!said)
            qInfo("Termination signal received, the server stops");
        said = true;
        stopGateway();
    });

    // Error log: <ErrorLogFile><UTC time>.txt (a suffix before ".txt" when that name is taken), its
    // folder created with all missing parents.
    const QString errorLogPrefix = config.getParam(QStringLiteral("ErrorLogFile"));
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    const QString errorLogPath =
        errorLogPrefix + startedAt.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) + QStringLiteral(".txt");
    const QString errorLogFolder = QFileInfo(errorLogPath).path();
    // What stands in the folder's way (a link to nothing, a file) is said, not just that it failed.
    QString why = LogFileAccess::makeFolder(errorLogFolder);
    if (!why.isEmpty() || !ServerMessageHandler::openErrorLog(
                              errorLogPath,
                              QStringLiteral("Server started at %1\n")
                                  .arg(startedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))),
                              &why)) {
        qCritical().noquote() << kLaunchError << (why.isEmpty() ? errorLogPath : why);
        if (gui)
            QMessageBox::critical(nullptr, QObject::tr("Launch error"), QObject::tr(kLaunchError),
                                  QMessageBox::Ok);
        return -1;
    }

    std::unique_ptr<TelbusServerWidget> window;
    std::unique_ptr<OperatorPrompt> prompt;
    if (gui) {
        // The configuration above has registered the embedded resources, the icon among them.
        QApplication::setWindowIcon(QIcon(QStringLiteral(":zelmont_server.ico")));
        window = std::make_unique<TelbusServerWidget>();
        ServerMessageHandler::attachWindow(window.get());
        prompt = std::make_unique<WidgetOperatorPrompt>();
    } else {
        prompt = std::make_unique<HeadlessOperatorPrompt>();
    }
    // Every connector the factory builds asks and tells the operator through this one.
    factory.setOperatorPrompt(prompt.get());

    // The gateway's one CAN transport, handed to the routing core and through it to every connector.
    can_transport transport;
    TelbusServer server(&factory, &config, config.tcpPort, window.get(), &transport);

    if (window)
        QObject::connect(window->get_m_btnParms(), &QPushButton::pressed, &config,
                         &TelbusConfigData::slotShowDialog);

    const QString maxClients = config.getParam(QStringLiteral("MaxTCPClients"));
    if (!maxClients.isEmpty()) {
        // 0, or text that is no number: no limit. Above 65535: refused, no limit.
        const ConfigNumber n = parseConfigNumberMax(QStringLiteral("MaxTCPClients"), maxClients,
                                                    ConfigNumberSyntax::CNumber, 0xFFFF);
        server.setMaxTcpClients(quint32(n.value));
    }

    // Telnet settings for every bridge (also those created on demand), and the bridges of
    // TELNET_Devices.
    server.telnetBridges()->configure(config);

    const bool logEnabled = config.getParam(QStringLiteral("TelbusLogDisable")) != QLatin1String("1");
    if (!logEnabled)
        qInfo("Telbus log disabled by user");
    if (logEnabled && !config.logFolder.isEmpty()) {
        const QString folderWhy = LogFileAccess::makeFolder(config.logFolder);
        if (!folderWhy.isEmpty())
            qCritical().noquote() << "Cannot create the message log folder" << config.logFolder
                                  << QStringLiteral("(%1)").arg(folderWhy);
    }
    TelbusLog log(config.logFolder, logEnabled, config.numLogThreads, nullptr, prompt.get());
    QObject::connect(&server, &TelbusServer::signalLogData, &log, &TelbusLog::slotAppendTelbusToLog,
                     Qt::DirectConnection);

    // A stop closes the clients' connections first; then the event loop ends. On quit the hardware
    // is closed and the message log written out and closed.
    stopGateway = [&server] { server.stop(); };
    QObject::connect(&server, &TelbusServer::stopped, app.get(), &QCoreApplication::quit);
    // Closing the window is a stop too.
    if (auto *guiApp = qobject_cast<QGuiApplication *>(app.get())) {
        guiApp->setQuitOnLastWindowClosed(false);
        QObject::connect(guiApp, &QGuiApplication::lastWindowClosed, &server, &TelbusServer::stop);
    }
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, &server, &TelbusServer::slotCloseServer);
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, &log, &TelbusLog::close);

    if (!server.start() && !window) {
        log.close();
        return -1;
    }

    if (window) {
        QObject::connect(&config, &TelbusConfigData::paramChanged, &server, &TelbusServer::slotParamChanged);
        window->setBaseSize(640, 480);
        window->show();
    }

    const int code = TerminationSignals::exec();
    log.end();
    factory.closeLogs();
    // Counts of lines said on the way out still reach the error log.
    LineLimiter::writeAll();
    ServerMessageHandler::closeErrorLog();
    return code;
}

} // namespace zgw
