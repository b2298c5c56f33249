#pragma once

#include <QString>
#include <QStringList>

namespace zgw {

// Questions and notices to the operator go through this interface, so that code on the hardware
// retry path or in a headless gateway never opens a modal dialog: start-up builds
// WidgetOperatorPrompt when the status window runs and HeadlessOperatorPrompt otherwise, and hands
// it to the connector factory (tests use the latter or a fake).
class OperatorPrompt
{
public:
    virtual ~OperatorPrompt();
    // The index of the chosen item, -1 when there is nothing to choose.
    virtual int chooseDevice(const QString &title, const QStringList &items) = 0;
    // A notice that needs no answer (no CAN adapter found). Never modal: connectors are rebuilt
    // every second while the hardware is missing, and one notice stands for all of them until it is
    // closed; once the operator chose "Ignore" it does not come back until withdrawn.
    virtual void noticeNoAdapter(const QString &text) = 0;
    // The adapter is back: the notice goes, and a later loss may show it again.
    virtual void withdrawNoAdapter() = 0;
    // A start-up failure the gateway runs on with ("Cannot create telbus log file."): with the
    // window a critical box titled "Launch error", shown without waiting; without it nothing (the
    // diagnostic line says it).
    virtual void launchError(const QString &text);
};

} // namespace zgw
