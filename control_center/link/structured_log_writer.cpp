#include "structured_log_writer.h"

#include "log_file_access.h"
#include "outside_text.h"
#include "regular_log_format.h"
#include "resource_paths.h"
#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace {
// Files a batch may hold open at once; more are closed and opened again as needed.
constexpr int MaxOpenFiles = 64;
} // namespace

StructuredLogWriter::StructuredLogWriter(TreeModel *tree) : m_tree(tree) {}

void StructuredLogWriter::setFolder(const QString &logFolder)
{
    m_folder = QDir::cleanPath(logFolder);
    m_guard.reset();
}

void StructuredLogWriter::setDiskGuard(const LogDiskGuard::Settings &settings)
{
    m_guardSettings = settings;
    m_guard.reset();
}

LogDiskGuard &StructuredLogWriter::guard()
{
    if (!m_guard)
        m_guard = m_guardSettings ? std::make_unique<LogDiskGuard>(m_folder, *m_guardSettings,
                                                                   LogDiskGuard::Log::Structured)
                                  : std::make_unique<LogDiskGuard>(m_folder, LogDiskGuard::Log::Structured);
    return *m_guard;
}

void StructuredLogWriter::lookAtDisk(qint64 nowMs, bool writing)
{
    if (writing || (m_guard && m_guard->isStopped()))
        guard().writable(nowMs, 0);
}

StructuredLogWriter::~StructuredLogWriter()
{
    endBatch();
    // What the logs left out and never said, said before the error log closes.
    if (m_guard)
        m_guard->sayStillStopped();
    m_writeFailures.sayStillFailing();
}

void StructuredLogWriter::endBatch()
{
    m_batch = false;
    m_open.clear();
}

QString StructuredLogWriter::folderName(const QString &model, quint32 address)
{
    return ResourcePaths::visibleFileName(model) + QStringLiteral("_0x") +
           QString::number(address, 16).toUpper();
}

QString StructuredLogWriter::fileName(quint32 msgId)
{
    return QStringLiteral("History_log_msgID_0x") + QString::number(msgId, 16).toUpper() +
           QStringLiteral(".ssv");
}

QString StructuredLogWriter::headerText(const TelbusPacketRecord &packet, const QDateTime &now)
{
    QString out = QStringLiteral("Telbus message_id 0x") + QString::number(packet.PacId, 16).toUpper() +
                  QStringLiteral(" log started at ") +
                  now.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char('\n');
    out +=
        QStringLiteral("Time[ms]; Stamp; Direction[in, out, undefined]; Source; Destination; Length; Status "
                       "for tx;");
    for (int id = 0; id < packet.fieldCount; ++id) {
        const TelbusFieldRecord *f = packet.field(id);
        out += QLatin1Char(' ');
        out += f ? RegularLogFormat::columnText(f->FldName) : QString();
        out += QLatin1Char(';');
    }
    out += QLatin1Char('\n');
    return out;
}

QString StructuredLogWriter::columnText(const TelbusFieldRecord &field, const QVariant &value)
{
    const QString text = field.valueToText(value);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case ';':
            out += QStringLiteral("\\x3b");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c.category() == QChar::Other_Control ? QChar(QLatin1Char('_')) : c;
        }
    }
    return out;
}

QString StructuredLogWriter::lineText(const TelbusTableRecord &record, quint64 stamp)
{
    const QDateTime created = record.created.isValid() ? record.created : QDateTime::currentDateTimeUtc();
    QString out = QString::number(created.toMSecsSinceEpoch());
    out += QLatin1Char(';');
    out += QString::number(stamp);
    out += QLatin1Char(';');
    out += RegularLogFormat::directionLetter(record.direction);
    out += QStringLiteral(";0x");
    out += QString::number(record.msg.src, 16).toUpper();
    out += QStringLiteral(";0x");
    out += QString::number(record.msg.dst, 16).toUpper();
    out += QLatin1Char(';');
    out += QString::number(record.msg.dlen);
    out += QLatin1Char(';');
    out += RegularLogFormat::statusWord(record.direction, record.status);
    out += QLatin1Char(';');
    const TelbusPacketRecord *packet = record.packetDef.data();
    for (int id = 0; packet && id < packet->fieldCount; ++id) {
        const TelbusFieldRecord *f = packet->field(id);
        const auto it = record.fieldValues.constFind(id);
        if (f && it != record.fieldValues.constEnd() && it.value().isValid())
            out += columnText(*f, it.value());
        out += QLatin1Char(';');
    }
    out += QLatin1Char('\n');
    return out;
}

bool StructuredLogWriter::write(int direction, bool sentOk, const QDateTime &time, quint64 stamp,
                                const telbus_message &msg, Rule rule)
{
    TelbusTableRecord rec;
    rec.direction = direction;
    rec.setMessage(msg);
    rec.created = time.isValid() ? time : (m_clock ? m_clock() : QDateTime::currentDateTimeUtc());
    rec.decodeMessage(m_tree, true);
    if (!rec.packetDef)
        return false;
    const bool decoded = rec.status == TelbusTableRecord::RXOK || rec.status == TelbusTableRecord::WAITSEND;
    if (!decoded) {
        if (rule != Rule::AsReceived || rec.direction != TelbusTableRecord::DIR_IN)
            return false;
        // Decoding stops at the first field, by id, that lies beyond the data, and ids need not
        // follow offsets: the fields from there on hold the description's defaults, values never
        // received. Decoded again over empty values, only those read from the bytes get one.
        for (QVariant &value : rec.fieldValues)
            value = QVariant();
        rec.decodeFields();
        rec.status = TelbusTableRecord::RXERR;
    } else if (rec.direction == TelbusTableRecord::DIR_OUT) {
        rec.status = sentOk ? TelbusTableRecord::SENTOK : TelbusTableRecord::SENTERR;
    } else {
        rec.status = TelbusTableRecord::RXOK;
    }

    const quint32 address = rec.direction == TelbusTableRecord::DIR_OUT ? rec.msg.dst : rec.msg.src;
    const QString dir = m_folder + QLatin1Char('/') + folderName(rec.packetDef->DevModel, address);
    return append(dir + QLatin1Char('/') + fileName(rec.msg.msg_id), *rec.packetDef, lineText(rec, stamp));
}

std::shared_ptr<QFile> StructuredLogWriter::openFile(const QString &path)
{
    if (m_batch) {
        const auto it = m_open.constFind(path);
        if (it != m_open.constEnd())
            return *it;
        if (m_open.size() >= MaxOpenFiles)
            m_open.clear();
    }
    // Never through a link or onto a pipe put at the path: the path follows from what the
    // gateway reports, and a pipe would block the window at the next message of its kind.
    auto file = std::make_shared<QFile>();
    const QString why = LogFileAccess::openForAppend(*file, path);
    if (!why.isEmpty()) {
        // Once per path until it opens: a link standing there would say so for every message.
        if (!m_refused.contains(path)) {
            m_refused.insert(path);
            qCritical().noquote() << QStringLiteral("TelbusLog: Can't open log file: ") +
                                         OutsideText::escaped(path) + QStringLiteral(" (") + why +
                                         QLatin1Char(')');
        }
        return nullptr;
    }
    m_refused.remove(path);
    if (m_batch)
        m_open.insert(path, file);
    return file;
}

bool StructuredLogWriter::append(const QString &path, const TelbusPacketRecord &packet, const QString &line)
{
    const QByteArray lineBytes = line.toUtf8();
    // The folder's file system: every file of these logs is in it.
    const qint64 nowMs = DiskSpaceWatch::monotonicMs();
    if (!guard().writable(nowMs, lineBytes.size())) {
        guard().lineLost();
        return false;
    }
    const std::shared_ptr<QFile> file = openFile(path);
    if (!file)
        return false;
    // The header starts a file: one that another hand put at the path empty gets it too, and so
    // does one that a write that failed cut back to nothing.
    QByteArray bytes;
    if (file->size() == 0)
        bytes = headerText(packet, m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toUtf8();
    bytes += lineBytes;
    // Whole or not at all: a spreadsheet or the reader takes the file line by line.
    const QString why = LogFileAccess::appendWhole(*file, bytes);
    const QString shown = OutsideText::escaped(path);
    if (!why.isEmpty()) {
        m_writeFailures.failed(shown, why);
        return false;
    }
    guard().wrote(bytes.size());
    m_writeFailures.succeeded(shown);
    return true;
}
