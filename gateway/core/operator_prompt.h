#pragma once

#include <QString>
#include <QStringList>

// Questions to the operator go through this interface, so that code on the hardware retry path
// or in a headless gateway never opens a modal dialog: start-up picks WidgetOperatorPrompt when
// the status window runs and HeadlessOperatorPrompt otherwise (tests use the latter or a fake).
class OperatorPrompt
{
public:
    virtual ~OperatorPrompt();
    // The index of the chosen item, -1 when there is nothing to choose.
    virtual int chooseDevice(const QString &title, const QStringList &items) = 0;
};
