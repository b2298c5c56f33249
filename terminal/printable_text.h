#pragma once

#include <QString>

// Text from the device (file names, above all) made safe for the transfer log: in the pane and in the
// log file it can neither start a line of its own nor hide or reorder what is around it. Every
// character that is not printable (QChar::isPrint), the line and paragraph separators and the
// text-frame marks are written as escapes: "\r", "\n", "\xNN" below U+0100, else "\x{NNNN}".
class PrintableText
{
public:
    static QString escape(const QString &text);
};
