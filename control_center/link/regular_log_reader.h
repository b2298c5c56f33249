#pragma once

#include "log_import_message.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// Reads the regular message log (and the History saved as a log): the header check and one
// message per line. Plain functions over bytes; lines that do not read are skipped.
class RegularLogReader
{
public:
    // The first line equals the header, ignoring letter case and CR/LF.
    static bool headerMatches(const QByteArray &firstLine);
    // One line (with or without its line end). statusField, when given, receives the status
    // column as written (empty for a command's line written when it was sent).
    static bool parseLine(const QByteArray &line, LogImportMessage *out, QString *statusField = nullptr);
    // The stamp column holds a callsign unless it is all digits (an empty column counts as digits).
    static bool isStampNumber(const QString &stamp);
    // Reads the header, then every line into sink. False, with nothing read, when the header
    // does not match.
    static bool read(QIODevice &device, const LogImportSink &sink);
    // Every further line (the header already read); returns the messages read.
    static int readLines(QIODevice &device, const LogImportSink &sink);

    // A line holds at most one message of 65535 bytes in hexadecimal and its other columns.
    static constexpr qint64 MaxLineLength = 256 * 1024;
    // The next line, at most MaxLineLength bytes; a longer one is read to its end and given back
    // empty, so it is skipped. complete: the line ended with a line feed.
    static QByteArray readLine(QIODevice &device, bool *complete = nullptr);
};
