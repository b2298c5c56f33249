#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

class QFile;
class TransferCore;

// The receiving side's file: the file-information block checked and the file opened inside the
// download folder (names, resume, overwrite and the management options), the data written (text
// mode ends at ^Z), and the file closed with its time.
class ReceivedFile
{
public:
    explicit ReceivedFile(TransferCore &core) : m_core(core) {}

    // the transfer's choices; `conversion` holds ZF0 | ZF1 << 8 | ZF2 << 16 of the ZFILE header
    void setOptions(bool resume, bool overwrite)
    {
        m_resume = resume;
        m_overwrite = overwrite;
    }
    void setConversion(int conversion) { m_conversion = conversion; }
    // false when the folder cannot be made or used
    bool setFolder(const QString &abs);

    // 0 opened, ZSKIP refused (this file), -1 refused (name: the transfer ends), or a stop
    int open(const QByteArray &block);
    bool write(const char *data, int len);
    bool close();
    QString errorString() const;

private:
    bool validateName(const QString &sent, QString &rel, QString &why);
    int compareFileCrc(QFile &f, qint64 n); // 1 same, 0 different, -1 no answer, or a stop
    // ZSKIP when a local file of that name means the offered one is not wanted, else 0
    int manageExisting(int manage, qint64 size, qint64 mtime, QString &path, bool &exists);
    bool openAt(const QString &path, bool resume, bool exists, int manage, bool haveSize, qint64 size,
                qint64 &start);

    TransferCore &m_core;
    bool m_resume = false;
    bool m_overwrite = false;
    int m_conversion = 0;
    bool m_textMode = false;
    bool m_textEnded = false;
    QDir m_root;
    QString m_canonical;
};
