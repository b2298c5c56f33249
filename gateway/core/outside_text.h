#pragma once

#include <QString>

namespace zgw {

// Text that comes from outside (a peer's name, a datagram, a device's own description, a file)
// and goes into a diagnostic, escaped so that it stays one line of the error log and of the
// status window and can never pass for an entry of its own: control characters (C0, DEL, C1),
// the Unicode line and paragraph separators, and the bidirectional controls (U+202A-U+202E,
// U+2066-U+2069, which reorder the rest of a line) become \n, \r, \t, \xNN or \uNNNN, and a
// backslash becomes \\ so that an escape is never mistaken for typed text. Inside quotes a
// double quote becomes \" as well. Escape each argument, not the finished line.
enum class OutsideTextQuoting
{
    Bare,
    InQuotes
};

QString escapeOutsideText(const QString &text, OutsideTextQuoting quoting = OutsideTextQuoting::Bare);

} // namespace zgw
