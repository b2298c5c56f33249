#pragma once

#include <QString>
#include <QStringList>

// The gateway's command line: --headless, --help, --version. Read before any window could be
// built, so --help and a mistyped option work without a display.
class GatewayCommandLine
{
public:
    enum class Action
    {
        Run,
        Exit // help, version or an error has been printed; exitCode() says which
    };

    // Parses arguments (the program name first); prints help, version or the error.
    Action parse(const QStringList &arguments);
    int exitCode() const { return code; }
    bool headless() const { return headlessSet; }

    // True when a window can be shown: a display, or a platform chosen with QT_QPA_PLATFORM.
    static bool hasDisplay();

private:
    int code = 0;
    bool headlessSet = false;
};
