/*
 * Decides what the parameters dialog saves and where, comparing rows by name with the stored
 * values.
 */
#include "config_param_edits.h"

#include <QFileInfo>

namespace zgw {

QVector<ConfigParamEdit> changedConfigParams(const QMap<QString, QString> &values,
                                             const QVector<ConfigParamEdit> &rows)
{
    QVector<ConfigParamEdit> changed;
    for (const ConfigParamEdit &row : rows) {
        const auto it = values.constFind(row.name);
        // A row whose name is not in values is skipped; each differing row is kept, duplicates
        // included.
        if (it != values.constEnd() && it.value() != row.value)
            changed.append(row);
    }
    return changed;
}

QString configSaveTarget(const QString &filePath)
{
    // An empty path or a missing file falls back to the fixed name in the working directory.
    if (!filePath.isEmpty() && QFileInfo::exists(filePath))
        return filePath;
    return defaultConfigFileName();
}

QString defaultConfigFileName()
{
    return QStringLiteral("server_config.xml");
}

} // namespace zgw
