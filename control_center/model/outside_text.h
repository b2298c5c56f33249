#pragma once

#include <QString>

// Text that came from a file, a peer or the clipboard, put where it must read as itself: inside a
// diagnostic, where it must not start a line of its own or drive the operator's terminal, and in
// a tool tip, which Qt takes as rich text as soon as a tag shows up.
class OutsideText
{
public:
    // For an argument of a message: line ends, escape and every other control character
    // (C0, DEL, C1, the Unicode line and paragraph separators, the bidirectional embeddings,
    // overrides and isolates) written as \n, \r, \t, \xNN or \uNNNN. A backslash stays as it is, so escaping
    // twice changes nothing.
    static QString escaped(const QString &text);
    // The same for a whole message, whose own line breaks (LF, CR LF) and tabs stay.
    static QString escapedKeepingLines(const QString &text);
    // Characters of a text that a tool tip shows; a longer text is cut there and ends in "…".
    static constexpr int MaxTipCharacters = 2000;
    // The text itself when it has at most `most` characters, else its first `most` (a character
    // outside the BMP is not halved) followed by "…".
    static QString cut(const QString &text, int most);
    // Rich text for a tool tip that Qt shows as exactly this text (up to MaxTipCharacters), line
    // feeds as breaks, wrapped at the tip's usual width, and that names no image or other resource.
    static QString asRichText(const QString &text);
};
