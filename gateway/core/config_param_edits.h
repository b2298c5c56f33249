#pragma once

#include <QMap>
#include <QString>
#include <QVector>

namespace zgw {

// The parameters dialog's decisions, kept out of the widget so they can be checked without one.

struct ConfigParamEdit
{
    QString name;
    QString value;
};

// The rows whose name is a known parameter and whose value differs from the stored one, in the
// order given. Rows with unknown names are ignored: the dialog only edits existing parameters.
QVector<ConfigParamEdit> changedConfigParams(const QMap<QString, QString> &values,
                                             const QVector<ConfigParamEdit> &rows);

// Where the dialog saves: the file the configuration came from when a file exists there, else
// the working directory's configuration file.
QString configSaveTarget(const QString &filePath);

// The working directory's configuration file, also the fallback when the first save fails.
QString defaultConfigFileName();

} // namespace zgw
