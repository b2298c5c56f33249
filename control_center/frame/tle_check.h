#pragma once

#include <QByteArray>
#include <QString>

// The checks a two-line element set passes before it replaces a file: line numbers "1 " and
// "2 ", 69 characters each, the modulo-10 checksum of each line, and one catalog number.
class TleCheck
{
public:
    static int checksum(const QString &line);
    // Empty when the two lines are a sound element set; else why not.
    static QString problem(const QString &line1, const QString &line2);
    // A server's reply: the satellite's name line and the two element lines, separated by CR LF
    // (text after a NUL byte is ignored). Empty when it is a sound set for the satellite whose
    // name starts with the same nameLength characters (the two lines in *line1 and *line2);
    // else why not.
    static QString replyProblem(QByteArray reply, const QString &satName, int nameLength, QString *line1,
                                QString *line2);
};
