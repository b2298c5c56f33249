#pragma once

#include <QString>
#include <QStringList>

namespace zgw {

// The gateway's command line: --headless, --help, --version. Read before any window could be
// built, so --help and a mistyped option work without a display. Qt's own options (-platform X,
// -style X, ...) are accepted and skipped with their values: the arguments go unchanged to the
// application object, which acts on them.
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
    // "-platform X" was given: Qt is told where to show the window, so no display is needed.
    bool platformChosen() const { return platformSet; }

    // True when a window can be shown: a display, or a platform chosen with QT_QPA_PLATFORM.
    static bool hasDisplay();

private:
    int code = 0;
    bool headlessSet = false;
    bool platformSet = false;
};

} // namespace zgw
