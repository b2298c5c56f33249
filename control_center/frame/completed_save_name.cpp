#include "completed_save_name.h"

#include "operator_dialogs.h"
#include "outside_text.h"

#include <QFileInfo>

QString CompletedSaveName::confirmed(OperatorDialogs &dialogs, const QString &title, const QString &returned,
                                     const QString &completed, const QStringList &endings)
{
    // Some saves' own rules already complete such a name to nothing: the name returned tells.
    for (const QString &name : {returned, completed}) {
        if (!name.isEmpty() && endings.contains(QFileInfo(name).fileName(), Qt::CaseInsensitive)) {
            // Said, or the operator would take the closed dialog for a save.
            dialogs.warning(title, tr("A file name needs more than its ending"));
            return {};
        }
    }
    if (completed.isEmpty())
        return {};
    const QFileInfo file(completed);
    if (completed == returned || !file.exists())
        return completed;
    const QString text = tr("%1 already exists. Replace it?").arg(OutsideText::escaped(file.fileName()));
    if (dialogs.question(title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return {};
    return completed;
}
