#pragma once

#include <QMessageLogger>
#include <QString>

// The place in the code a helper that writes lines for its callers was called from: given as a
// default argument it is the caller's file and line (GCC and Clang), so that the handler's limit
// of each place (LineLimiter) counts each caller's lines apart, not all of them as the helper's.
struct CodePlace
{
    const char *file;
    int line;
    // The line names a fault in a file the operator loads or chooses (FileFault): written whole.
    bool fileFault = false;

    constexpr CodePlace(const char *file_ = __builtin_FILE(), int line_ = __builtin_LINE())
        : file(file_), line(line_)
    {
    }

    // A logger that gives the handler this place.
    QMessageLogger logger() const { return QMessageLogger(file, line, nullptr); }
    // Writes `text` as it is (unquoted) at this place, marked for the limiter when a file fault's.
    void write(QtMsgType type, const QString &text) const;
};
