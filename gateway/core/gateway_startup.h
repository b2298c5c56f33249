#pragma once

class AbstractConnectorFactory;

// The whole gateway program: configuration, error log and message handler, the status window
// unless DisableGUI, the routing core with its client server, the message log, the client port
// and the event loop. Returns the exit code (-1 when the error log or, without the window, the
// client port cannot be opened). Runs without a display when DisableGUI is set or the command
// line holds "--headless".
int runGateway(int argc, char *argv[], AbstractConnectorFactory &factory);
