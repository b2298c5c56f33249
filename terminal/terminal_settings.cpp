/*
 * Loads and saves the terminal settings as an INI file through QSettings. load starts from the
 * member defaults and overwrites each key that is present. Numeric keys must pass parseNumber and
 * a range check for that key. validate then checks the cross-field rules, and if any fail, the
 * window, subpacket and ACK sizes go back to their defaults together. save writes the numbers back
 * as decimal text so a later load parses them the same way. serverHostPort and localFolder turn
 * stored text into a usable address and path.
 */
#include "terminal_settings.h"

#include <QSettings>

namespace {
// A missing key keeps the default. A present one goes through QVariant::toBool, so text other than
// empty, "0" or "false" reads as true.
bool readBool(const QSettings &s, const char *key, bool def)
{
    const QVariant v = s.value(QLatin1String(key));
    if (!v.isValid())
        return def;
    return v.toBool();
}

// Leaves `value` untouched when the key is missing or refused. For example, a subpacket size of
// "70000" passes parseNumber but fails its range, so the line "zmodem_subpacket_size: value
// "70000" refused, 512 kept" is added.
void readNumber(const QSettings &s, const char *key, int &value, QStringList *problems, bool (*ok)(int))
{
    const QVariant v = s.value(QLatin1String(key));
    if (!v.isValid())
        return;
    const int n = TerminalSettings::parseNumber(v.toString());
    if (n < 0 || !ok(n)) {
        if (problems)
            problems->append(QStringLiteral("%1: value \"%2\" refused, %3 kept")
                                 .arg(QLatin1String(key), v.toString())
                                 .arg(value));
        return;
    }
    value = n;
}
} // namespace

int TerminalSettings::parseNumber(const QString &text)
{
    const QString t = text.trimmed();
    // At most 9 digits keeps toInt below the int limit (999999999), so it never overflows. A sign,
    // a space inside the text or any other character gives -1, and leading zeros are accepted
    // ("007" gives 7).
    if (t.isEmpty() || t.size() > 9)
        return -1;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    return t.toInt();
}

TerminalSettings TerminalSettings::load(const QString &fileName, QStringList *problems)
{
    TerminalSettings t;
    QSettings s(fileName, QSettings::IniFormat);
    auto text = [&s](const char *key, QString &value) {
        const QVariant v = s.value(QLatin1String(key));
        if (v.isValid())
            value = v.toString();
    };
    text("server_address", t.serverAddress);
    t.serverAllow = readBool(s, "server_allow", t.serverAllow);
    t.windowAllow = readBool(s, "zmodem_window_allow", t.windowAllow);
    t.telnetEscape = readBool(s, "telnet_escape", t.telnetEscape);
    // Captureless lambdas convert to the plain function pointer that readNumber takes. Here 1 <<
    // 20 is 1048576.
    readNumber(s, "zmodem_window_size", t.windowSize, problems, [](int n) { return n <= 1 << 20; });
    readNumber(s, "zmodem_subpacket_size", t.subpacketSize, problems,
               [](int n) { return n >= 32 && n <= 8192; });
    readNumber(s, "zmodem_ack_every_block_size", t.ackEveryBlockSize, problems,
               [](int n) { return n <= 1 << 20; });
    readNumber(s, "zmodem_rx_timeout", t.rxTimeout, problems, [](int n) { return n >= 1000 && n <= 600000; });
    readNumber(s, "zmodem_tx_latency", t.txLatency, problems, [](int n) { return n <= 10000; });
    readNumber(s, "zmodem_tx_block_size", t.txBlockSize, problems,
               [](int n) { return n == 0 || (n >= 32 && n <= 8192); });
    text("photo_directory_remote", t.photoDirRemote);
    text("thumb_directory_remote", t.thumbDirRemote);
    text("shot_shell_remote", t.shotShRemote);
    text("photo_ext", t.photoExt);
    text("thumb_encode_quality", t.encodeQuality);
    text("thumb_encode_resolution", t.encodeResolution);
    text("photo_directory_local", t.photoDirLocal);
    text("thumb_directory_local", t.thumbDirLocal);
    text("download_directory_local", t.downloadDirLocal);
    // pairs that are fine alone but not together
    const QStringList rest = t.validate();
    // Each value already passed its own range check, so only the pair rules can fail here. For
    // example, window 256 with subpacket 512 fails, and all three sizes return to 1024/512/512 so
    // they stay consistent with each other.
    if (!rest.isEmpty()) {
        const TerminalSettings d;
        if (problems)
            *problems += rest;
        t.windowSize = d.windowSize;
        t.subpacketSize = d.subpacketSize;
        t.ackEveryBlockSize = d.ackEveryBlockSize;
    }
    return t;
}

bool TerminalSettings::save(const QString &fileName) const
{
    QSettings s(fileName, QSettings::IniFormat);
    s.setValue(QStringLiteral("server_address"), serverAddress);
    s.setValue(QStringLiteral("zmodem_window_size"), QString::number(windowSize));
    s.setValue(QStringLiteral("zmodem_subpacket_size"), QString::number(subpacketSize));
    s.setValue(QStringLiteral("zmodem_ack_every_block_size"), QString::number(ackEveryBlockSize));
    s.setValue(QStringLiteral("zmodem_window_allow"), windowAllow);
    s.setValue(QStringLiteral("zmodem_rx_timeout"), QString::number(rxTimeout));
    s.setValue(QStringLiteral("zmodem_tx_latency"), QString::number(txLatency));
    s.setValue(QStringLiteral("zmodem_tx_block_size"), QString::number(txBlockSize));
    s.setValue(QStringLiteral("telnet_escape"), telnetEscape);
    s.setValue(QStringLiteral("photo_directory_remote"), photoDirRemote);
    s.setValue(QStringLiteral("thumb_directory_remote"), thumbDirRemote);
    s.setValue(QStringLiteral("shot_shell_remote"), shotShRemote);
    s.setValue(QStringLiteral("photo_ext"), photoExt);
    s.setValue(QStringLiteral("thumb_encode_quality"), encodeQuality);
    s.setValue(QStringLiteral("thumb_encode_resolution"), encodeResolution);
    s.setValue(QStringLiteral("photo_directory_local"), photoDirLocal);
    s.setValue(QStringLiteral("thumb_directory_local"), thumbDirLocal);
    s.setValue(QStringLiteral("download_directory_local"), downloadDirLocal);
    // sync flushes to disk now, so status reflects this write.
    s.sync();
    return s.status() == QSettings::NoError;
}

QStringList TerminalSettings::validate() const
{
    QStringList p;
    if (txLatency < 0 || txLatency > 10000)
        p << QStringLiteral("Tx latency must be 0 to 10000 ms");
    if (txBlockSize != 0 && (txBlockSize < 32 || txBlockSize > 8192))
        p << QStringLiteral("Tx block size must be 0 (automatic) or 32 to 8192");
    if (rxTimeout < 1000 || rxTimeout > 600000)
        p << QStringLiteral("Rx timeout must be 1000 to 600000 ms");
    if (subpacketSize < 32 || subpacketSize > 8192)
        p << QStringLiteral("Subpacket size must be 32 to 8192");
    if (windowSize < 0 || (windowSize != 0 && windowSize < subpacketSize))
        p << QStringLiteral("Window size must be 0 or at least one subpacket");
    // The ACK size is compared with the window only when windowing is allowed and the window is
    // nonzero.
    if (ackEveryBlockSize < 0 || (windowAllow && windowSize > 0 && ackEveryBlockSize > windowSize))
        p << QStringLiteral("ACK every block size must not exceed the window size");
    return p;
}

bool TerminalSettings::serverHostPort(QString &host, quint16 &port) const
{
    const QString a = serverAddress.trimmed();
    const int colon = a.lastIndexOf(QLatin1Char(':'));
    port = 60015;
    host = colon < 0 ? a : a.left(colon);
    if (colon >= 0) {
        bool ok = false;
        const uint p = a.mid(colon + 1).toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            return false;
        port = quint16(p);
    }
    return !host.isEmpty();
}

QString TerminalSettings::localFolder(const QString &text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return t;
}
