#pragma once

// What the import tests share: the regular log's header line and a sink that keeps every message
// the import hands over.

#include "log_importer.h"

#include <QByteArray>
#include <QList>

inline const QByteArray ImportHeader =
    "Date and time[ms]; Stamp; Direction[In, Out, Undefined]; Source; Destination; "
    "Message Id; Length; Status for Tx; Data;\n";

struct ImportCollector
{
    QList<LogImportMessage> got;
    LogImportSink sink()
    {
        return [this](const LogImportMessage &m) { got << m; };
    }
};
