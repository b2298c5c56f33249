#pragma once

#include <QString>

class StructuredLogWriter;

// Rebuilds structured-log lines from the regular log, incrementally: each conversion reads the
// file once, from where the previous one of the same file stopped, and writes every complete line
// once, into the file of its own message id. A command's line written when it was sent carries no
// outcome and is left out: its echo's line carries it. Another file, or a file shorter than what
// was read (it was started again), is read from its beginning.
class StructuredLogConverter
{
public:
    explicit StructuredLogConverter(StructuredLogWriter *writer) : m_writer(writer) {}

    // The number of structured lines written; -1 when the regular log cannot be read.
    int convert(const QString &regularLogPath);
    qint64 position() const { return m_offset; }

private:
    StructuredLogWriter *m_writer = nullptr;
    QString m_path;
    qint64 m_offset = 0;
};
