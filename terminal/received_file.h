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
    // open() needs the sender's CRC of the file's first crcLength() bytes (0: all of it); the
    // answer goes to crcAnswer()
    static constexpr int kAskCrc = 2000;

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

    // 0 opened, ZSKIP refused (this file), -1 refused (name: the transfer ends), or kAskCrc
    int open(const QByteArray &block);
    qint64 crcLength() const { return m_crcLength; }
    quint32 localCrc() const { return m_localCrc; }
    // the sender's answer: 1 same, 0 different, -1 none; then as open()
    int crcAnswer(int same);
    bool write(const char *data, int len);
    bool close();
    QString errorString() const;

private:
    enum Ask
    {
        AskNone,
        AskManage,
        AskResume
    };
    // what the sender offers and where it would go
    struct Offer
    {
        QByteArray rawName;
        bool haveInfo = false; // the size-and-time text follows the name
        bool haveSize = false;
        qint64 size = -1;
        qint64 mtime = 0;
        uint mode = 0;
        bool resume = false;
        int manage = 0;
        bool skipIfMissing = false;
        QString rel;
        QString path;
        bool exists = false;
    };

    void parseInfo(const QByteArray &block);
    int checkName();
    int checkPlace();
    // the name as stored, relative to the download folder; false when it is refused
    bool validateName(const QString &sent, bool flat, QString &rel, QString &why);
    // ZSKIP when a local file of that name means the offered one is not wanted, kAskCrc, else 0
    int manageExisting();
    int askCrc(QFile &f, qint64 n, Ask ask);
    int openFile();
    int resumeFrom(bool same);
    int cannotOpen();
    int opened(qint64 start);

    TransferCore &m_core;
    bool m_resume = false;
    bool m_overwrite = false;
    int m_conversion = 0;
    bool m_textMode = false;
    bool m_textEnded = false;
    QDir m_root;
    QString m_canonical;
    Offer m_offer;
    Ask m_ask = AskNone;
    qint64 m_crcLength = 0;
    quint32 m_localCrc = 0;
};
