#pragma once

#include "telbus_message.h"

#include <QByteArray>
#include <QString>

// The record text line: "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b" with the optional
// parts ", time:<seconds>" and ", notes:<text>" (always last) and the read-only part "dir:<digit>".

// The header part and, when msg.dlen is not 0 and data is given, the data part.
QString formatTelbusMessage(const telbus_message &msg, const QByteArray *data);

// Reads a text line. Any four of its seven items (the four header keys, direction, time, notes) make
// a line; an absent header key reads as 0. A header value must convert and be at most 0xFFFF, a
// length above 0 requires exactly that many data bytes, a time or direction part that is present
// must convert.
// Keys are looked for only before the notes part, so notes cannot change the other parts.
// notes is set only when the line has a notes part (read only after a time part); msg gets the
// header and the data; data, when given, the data too. False on any of the faults above.
bool parseTelbusMessage(QString *notes, double *time, int *dir, telbus_message *msg, const QString &line,
                        QByteArray *data);

// Notes on one line: backslash, line feed and carriage return as \\, \n and \r.
QString escapeNotes(const QString &notes);
QString unescapeNotes(const QString &text);
