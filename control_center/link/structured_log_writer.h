#pragma once

#include "log_disk_guard.h"
#include "log_write_failures.h"
#include "telbus_message.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class TelbusFieldRecord;
class TelbusPacketRecord;
class TelbusTableRecord;
class TreeModel;

// Writes the structured logs: one ".ssv" file per device and message id, one column per field.
// Every line is made here from the message itself, decoded against the map, whether it comes
// live or from the regular log, so both roads give the same columns. Appends on the calling
// thread; a batch keeps its files open until it ends. A link or a pipe at a file's path is left
// alone: its lines are lost, said once until the file opens. Below the floor of free space of the
// log folder's file system (LogDiskGuard) no line is written: the logs say so once, count the
// lines they leave out and say how many when they write again (or at their end). A line is
// written whole or not at all; a file that takes none is said once, and how many it did not take
// when it takes one again or the logs end. GUI thread only.
class StructuredLogWriter
{
public:
    explicit StructuredLogWriter(TreeModel *tree);
    ~StructuredLogWriter();
    StructuredLogWriter(const StructuredLogWriter &) = delete;
    StructuredLogWriter &operator=(const StructuredLogWriter &) = delete;

    void setFolder(const QString &logFolder);
    QString folder() const { return m_folder; }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // The rule that keeps the logs off a full disk, in place of the file system's own.
    void setDiskGuard(const LogDiskGuard::Settings &settings);
    // A look at the disk with no line coming (about once a second), so that a resume is told;
    // `writing`: lines are expected, so a stop is told as well.
    void lookAtDisk(qint64 nowMs, bool writing);

    // What becomes of a message that the map knows but that decodes with an error.
    enum class Rule
    {
        // Skipped: the converter's rule for the lines of the regular log.
        DecodedOnly,
        // A received one is written as it was received, with the status "RXERR" and the fields
        // that were not decoded from its bytes left empty; any other is skipped. The rule of the
        // live messages.
        AsReceived
    };

    // Decodes the message (direction in, out, or undefined: the map decides) and appends its
    // line. sentOk gives an outgoing message's outcome. False, with nothing written, when the map
    // does not know the message, it decodes with an error that the rule skips, or the disk is
    // below the floor.
    bool write(int direction, bool sentOk, const QDateTime &time, quint64 stamp, const telbus_message &msg,
               Rule rule);

    // While a batch runs, files stay open between lines; endBatch closes them.
    void beginBatch() { m_batch = true; }
    void endBatch();

    // A device model and address as a folder name that stays inside the log folder.
    static QString folderName(const QString &model, quint32 address);
    static QString fileName(quint32 msgId);
    static QString headerText(const TelbusPacketRecord &packet, const QDateTime &now);
    // A field without a value (or with an invalid one) gives an empty column.
    static QString lineText(const TelbusTableRecord &record, quint64 stamp);
    // A value as one column: ';', '\\' and line ends are escaped.
    static QString columnText(const TelbusFieldRecord &field, const QVariant &value);

private:
    bool append(const QString &path, const TelbusPacketRecord &packet, const QString &line);
    // The file to append to: outside a batch, closed when the caller lets go of it.
    std::shared_ptr<QFile> openFile(const QString &path);
    LogDiskGuard &guard();

    TreeModel *m_tree = nullptr;
    QString m_folder;
    std::function<QDateTime()> m_clock;
    bool m_batch = false;
    QHash<QString, std::shared_ptr<QFile>> m_open;
    // Paths whose refusal was told, until they open.
    QSet<QString> m_refused;
    std::optional<LogDiskGuard::Settings> m_guardSettings; // none: the file system's own rule
    std::unique_ptr<LogDiskGuard> m_guard;                 // made for the folder when first needed
    LogWriteFailures m_writeFailures{QStringLiteral("TelbusLog")};
};
