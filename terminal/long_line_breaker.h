#pragma once

#include <QString>

// The terminal pane lays out a whole block again whenever text is added to it, so one endless line
// from the device would cost more with every chunk and freeze the window. Text for the pane is
// therefore broken into blocks of at most kMaxBlock characters: a longer line goes on in a new block.
// A surrogate pair is never split.
class LongLineBreaker
{
public:
    static constexpr int kMaxBlock = 4096;

    // `text` with a line break added wherever the block it goes on (`column` characters long so far)
    // would grow past `bound`.
    static QString apply(const QString &text, int column, int bound = kMaxBlock);
    // Whether the pane's text cursor starts a new block at this character.
    static bool endsBlock(QChar c);
};
