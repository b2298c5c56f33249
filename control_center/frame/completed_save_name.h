#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class OperatorDialogs;

// The step after every save dialog. A save adds its file kind's ending after the dialog returns,
// so the dialog's own "replace it?" saw only the name as typed: the file that the completed name
// replaces is asked about here.
class CompletedSaveName
{
    Q_DECLARE_TR_FUNCTIONS(CompletedSaveName)

public:
    // The file to write: `completed`, the name the dialog returned (`returned`) with its ending
    // added by the save's own rule. Empty when nothing is to be written: the dialog was cancelled
    // (nothing completed); the file name is only one of `endings` (in any letter case), which
    // would make a hidden file without a name (a warning says so); or the ending was added, a file
    // of the completed name exists, and the operator did not answer Yes to replacing it. A name
    // that had its ending is taken as it is: the dialog asked about it.
    static QString confirmed(OperatorDialogs &dialogs, const QString &title, const QString &returned,
                             const QString &completed, const QStringList &endings);
};
