#include "completed_save_name.h"

#include "operator_dialogs.h"
#include "outside_text.h"

#include <QFileInfo>

QString CompletedSaveName::confirmed(OperatorDialogs &dialogs, const QString &title, const QString &returned,
                                     const QString &completed, const QStringList &endings)
{
    if (completed.isEmpty())
        return {};
    const QFileInfo file(completed);
    if (endings.contains(file.fileName(), Qt::CaseInsensitive))
        return {};
    if (completed == returned || !file.exists())
        return completed;
    const QString text = tr("%1 already exists. Replace it?").arg(OutsideText::escaped(file.fileName()));
    if (dialogs.question(title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return {};
    return completed;
}
