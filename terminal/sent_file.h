#pragma once

#include <QByteArray>
#include <QString>

class TransferCore;

// The sending side's file: checked and opened for reading into the file record, and described in the
// file-information block ("name NUL size mtime mode 0 files-left bytes-left NUL").
class SentFile
{
public:
    explicit SentFile(TransferCore &core) : m_core(core) {}

    // false with the reason in `why`
    bool open(const QString &path, QString &why);
    // the block for ZFILE, or a YMODEM block 0 of 128 or 1024 bytes
    QByteArray infoBlock(bool ymodem) const;

private:
    TransferCore &m_core;
};
