#pragma once

#include <memory>

class QCoreApplication;

namespace zgw {

class AbstractConnectorFactory;

// The whole gateway program: configuration, error log and message handler, the status window
// unless DisableGUI, the routing core with its client server, the message log, the client port
// and the event loop. Returns the exit code (-1 when the error log or, without the window, the
// client port cannot be opened). Runs without a display when DisableGUI is set or the command
// line holds "--headless".
int runGateway(int argc, char *argv[], AbstractConnectorFactory &factory);

// The application object: a QApplication with the window, a QCoreApplication without, each given
// the arguments unchanged (Qt's own options among them). The default style is set before it is
// built, so that "-style" on the command line wins. argc must outlive the application.
std::unique_ptr<QCoreApplication> createGatewayApplication(int &argc, char *argv[], bool withWindow);

} // namespace zgw
