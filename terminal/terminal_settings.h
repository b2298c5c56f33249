#pragma once

#include <QString>
#include <QStringList>

// The terminal's settings in "zelmont_telnet.ini" (working directory): one table of defaults for the
// window and the settings dialog, validation of the numbers, and the ini keys.
class TerminalSettings
{
public:
    QString serverAddress = QStringLiteral("127.0.0.1:60015");
    bool serverAllow = true;
    bool windowAllow = true;
    int windowSize = 1024;
    int subpacketSize = 512;
    int ackEveryBlockSize = 512;
    int rxTimeout = 10000;
    int txLatency = 1000;
    int txBlockSize = 128;
    bool telnetEscape = true; // double 0xFF both ways, for a bridge with TELNET_deEsc on
    QString photoDirRemote = QStringLiteral("/home/user1/photos");
    QString thumbDirRemote = QStringLiteral("/home/user1/thumbs");
    QString shotShRemote = QStringLiteral("/home/pi/scripts/shot.sh 0 jpg");
    QString photoExt = QStringLiteral("jpg");
    QString encodeQuality = QStringLiteral("50");
    QString encodeResolution = QStringLiteral("1024x768");
    QString photoDirLocal = QStringLiteral("./photos");
    QString thumbDirLocal = QStringLiteral("./thumbs");
    QString downloadDirLocal = QStringLiteral("./downloads");

    static QString defaultFileName() { return QStringLiteral("zelmont_telnet.ini"); }

    // Missing keys and refused values keep their defaults; each refusal is a line in `problems`.
    static TerminalSettings load(const QString &fileName = defaultFileName(),
                                 QStringList *problems = nullptr);
    // Writes every key but server_allow, which is only ever set by hand. False when writing failed.
    bool save(const QString &fileName = defaultFileName()) const;

    // Empty when the numbers are usable; else one message per refused value.
    QStringList validate() const;
    // Parses a numeric field typed by the user: decimal, no sign. -1 when it is not a number.
    static int parseNumber(const QString &text);

    // Host and port of serverAddress; the port is 60015 when none is given. False when unusable.
    bool serverHostPort(QString &host, quint16 &port) const;
    // A local folder with '/' separators (a stored ".\downloads" works on every platform).
    static QString localFolder(const QString &text);
};
