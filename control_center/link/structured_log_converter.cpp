/*
 * Converts the regular log into structured lines, carrying on from the offset left by the previous
 * call for the same path. Each complete line is parsed with RegularLogReader, filtered, and passed
 * to StructuredLogWriter::write inside one batch, so the writer keeps its files open for the whole
 * run. m_offset moves only past complete lines.
 */
#include "structured_log_converter.h"

#include "outside_text.h"
#include "regular_log_format.h"
#include "regular_log_reader.h"
#include "structured_log_writer.h"
#include "telbus_table_record.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

int StructuredLogConverter::convert(const QString &regularLogPath)
{
    const QString canonical = QFileInfo(regularLogPath).absoluteFilePath();
    QFile file(regularLogPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("TelbusLog: Can't open log file on reading: ") +
                                     OutsideText::escaped(regularLogPath);
        return -1;
    }
    // A different path, or a file now shorter than the saved offset, restarts the conversion from
    // the top.
    if (canonical != m_path || file.size() < m_offset) {
        m_path = canonical;
        m_offset = 0;
    }
    // On the first pass the header line is skipped without checking its content. If the header is
    // not yet complete, the offset stays 0 and the next call tries again.
    if (m_offset == 0) {
        bool complete = false;
        RegularLogReader::readLine(file, &complete); // the header
        if (!complete)
            return 0;
        m_offset = file.pos();
    } else if (!file.seek(m_offset)) {
        return -1;
    }

    int written = 0;
    m_writer->beginBatch();
    while (!file.atEnd()) {
        bool complete = false;
        const QByteArray line = RegularLogReader::readLine(file, &complete);
        // The offset is not advanced, so the next conversion rereads this line from its start.
        if (!complete)
            break; // a line still being written: the next conversion takes it
        // The offset moves before parsing, so a line that is skipped is never read again.
        m_offset = file.pos();
        LogImportMessage m;
        QString status;
        if (!RegularLogReader::parseLine(line, &m, &status))
            continue;
        // An outgoing line with an empty status is the line written when the command was sent.
        if (m.header.dir == 1 && status.isEmpty())
            continue;
        if (m.header.dlen != m.msg.dlen)
            continue; // the logged length is not borne out by the data
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(m.header.time_ms), Qt::UTC);
        // As the converter always did: a line whose message does not decode is skipped.
        if (m_writer->write(RegularLogFormat::directionOfHeader(m.header.dir), m.header.status == 1, time, 0,
                            m.msg, StructuredLogWriter::Rule::DecodedOnly))
            ++written;
    }
    m_writer->endBatch();
    return written;
}
