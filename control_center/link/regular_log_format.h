#pragma once

#include "frame_records.h"
#include "telbus_message.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class TelbusTableRecord;

// The regular message log's text: its header and its ';'-separated lines. Plain functions, so the
// log, the converter and the import agree on one form.
class RegularLogFormat
{
public:
    static QString header();
    static QString timeText(const QDateTime &utc);
    static QString directionLetter(int direction);
    // The record direction of a record head's dir word (0 from the satellite, 1 towards it).
    static int directionOfHeader(quint32 headerDir);
    // The status word of a record's direction and status ("OK", "ERR", "RXOK", "RXERR" or empty).
    static QString statusWord(int direction, int status);
    // The status word of a History row saved as a log: statusWord, but an outgoing record that is
    // neither sent nor refused gets a word of its own status ("TX_SENDING" and the like), which
    // holds no "OK".
    static QString savedStatusWord(int direction, int status);
    // The status that a word of savedStatusWord's own stands for (letter case ignored), or -1.
    static int savedStatus(const QString &word);
    // A text from outside (a callsign) made safe for one column: ';', line ends and other control
    // characters become '_'.
    static QString columnText(const QString &text);

    // The line of a message record from the gateway; time is the header's, or now when it has none.
    static QString rawLine(const telbus_message &msg, const QByteArray &data,
                           const tgs_telbus_to_app_t &header, const QString &callsign, const QDateTime &now);
    // The line of a record handed out for sending, at time now. It has no stamp yet (the gateway
    // gives one with its echo) and never a status word: the outcome is the echo's line (a
    // command refused on the way out already reads "Error tx" here, and would be logged as
    // failed twice). The import pairs the two lines into one row.
    static QString sentLine(const TelbusTableRecord &record, const QDateTime &now);

    // Fields 1 to 9, joined; data is written only when the length matches the bytes held.
    static QString line(const QDateTime &utc, const QString &stamp, int direction, const telbus_message &msg,
                        const QByteArray &data, const QString &status);
};
