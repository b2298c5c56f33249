#pragma once

#include "log_import_message.h"

#include <QByteArray>

class QIODevice;

// Reads the gateway's radio frame log (".satnogs.csv"): one "yyyy-MM-dd hh:mm:ss|HEX" line per
// frame; behind the frame's 16 AX.25 header bytes (17 with the port byte put back in front) lie
// one or more messages, each an 8-byte little-endian header and its data. Plain functions.
class SatnogsLogReader
{
public:
    // The messages of one line, numbered from *stamp on (which grows by one per message). A
    // message whose header or data is cut short ends the line. False when the line does not read.
    static bool parseLine(const QByteArray &line, quint64 *stamp, const LogImportSink &sink);
    // Every line; returns the number of lines that read.
    static int read(QIODevice &device, const LogImportSink &sink);
};
