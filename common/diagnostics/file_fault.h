#pragma once

#include "code_place.h"

#include <QString>

// A line that names a fault in a file the operator loads or chooses (a device description, the
// map, a queue, schedule, rack or gadget file, a log to import, a configuration) is written whole:
// the file bounds how many there are, and a fault left unnamed could not be mended. Only the line
// itself is marked for the limiter (LineLimiter), never a whole load, so every other line raised
// meanwhile (a link's, in the event loop of a box the load shows) keeps its place's limit. Each
// line keeps the caller's place.
class FileFault
{
public:
    static void warning(const QString &text, CodePlace place = {})
    {
        marked(place).write(QtWarningMsg, text);
    }
    static void critical(const QString &text, CodePlace place = {})
    {
        marked(place).write(QtCriticalMsg, text);
    }
    // The caller's place, marked: a helper that writes the line for it (a box that becomes a line)
    // writes it whole.
    static CodePlace marked(CodePlace place = {})
    {
        place.fileFault = true;
        return place;
    }
};
