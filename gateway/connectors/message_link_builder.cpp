/*
 * Turns configuration values into AGWPE, KISS or UDP connectors. A Reader reads each key with a
 * fallback and collects the values it could not use. finish adds these to the build's diagnostic
 * and raises its severity to warning. The two radio kinds share one template that differs only in
 * the key prefix, the default port and the connector type.
 */
#include "message_link_builder.h"

#include "agwpe_connector.h"
#include "config_number.h"
#include "kiss_connector.h"
#include "telbus_config_data.h"
#include "udp_connector.h"

namespace zgw {

namespace {

// Collects the complaints of one build.
struct Reader
{
    const TelbusConfigData &config;
    QStringList problems;

    QString text(const QString &key, const QString &fallback) const
    {
        return config.values.contains(key) ? config.getParam(key) : fallback;
    }

    // Absent: the default. Text that is no number: 0 (as it always was). Too large: the default.
    quint64 number(const QString &key, ConfigNumberSyntax syntax, quint64 max, quint64 fallback,
                   bool invalidIsFallback = false)
    {
        if (!config.values.contains(key))
            return fallback;
        const QString value = config.getParam(key);
        const ConfigNumber n = parseConfigNumber(value, syntax);
        // With max 15 and fallback 1, "7" gives 7 and "20" gives 1 with a problem noted; text that
        // is no number gives 0 without a note unless invalidIsFallback is set.
        if (n.status == ConfigNumber::Ok && n.value <= max)
            return n.value;
        if (n.status == ConfigNumber::Invalid && !invalidIsFallback)
            return 0;
        problems << QStringLiteral("%1 \"%2\" is not usable (at most %3), %4 is used")
                        .arg(key, value)
                        .arg(max)
                        .arg(fallback);
        return fallback;
    }

    QByteArray callsign(const QString &key) const { return text(key, QStringLiteral("Q7XKZ")).toLocal8Bit(); }
    quint8 ssid(const QString &key, quint8 fallback)
    {
        // SSIDs range from 0 to 15, and text that is no number gets the default with a note
        // instead of 0.
        return quint8(number(key, ConfigNumberSyntax::Decimal, 15, fallback, true));
    }
};

MessageLinkBuilder::Build finish(AbstractConnector *connector, const QString &used,
                                 const QStringList &problems)
{
    MessageLinkBuilder::Build b;
    b.connector = connector;
    b.diagnostic = used;
    // Only a build with problems is raised to warning and gets them appended.
    if (!problems.isEmpty()) {
        b.severity = QtWarningMsg;
        b.diagnostic += QStringLiteral(" ") + problems.join(QStringLiteral("; "));
    }
    return b;
}

template <typename Connector>
MessageLinkBuilder::Build radio(const TelbusConfigData &config, const QString &prefix, quint16 defaultPort,
                                const QString &used)
{
    Reader r{config, {}};
    const QString host = r.text(prefix + QStringLiteral("_Hostname"), QStringLiteral("127.0.0.1"));
    // A port above 65535 falls back to the default with a note, and text that is no number gives
    // port 0.
    const auto port =
        quint16(r.number(prefix + QStringLiteral("_Port"), ConfigNumberSyntax::Decimal, 0xFFFF, defaultPort));
    // The operator's run-time SSIDs are in the configuration; a rebuild must keep them.
    const quint8 groundSsid = r.ssid(QStringLiteral("SSID_GND"), 0);
    const quint8 boardSsid = r.ssid(QStringLiteral("SSID_BRD"), 1);
    auto *c = new Connector(host, port, r.callsign(QStringLiteral("CALLSIGN_GND")),
                            r.callsign(QStringLiteral("CALLSIGN_BRD")), groundSsid, boardSsid);
    // The connector reads its remaining keys from the same configuration itself.
    c->readConfig(config);
    return finish(c, used, r.problems);
}

} // namespace

MessageLinkBuilder::Build MessageLinkBuilder::agwpe(const TelbusConfigData &config)
{
    return radio<AGWPE_connector>(config, QStringLiteral("AGWPE"), 8000,
                                  QStringLiteral("AGWPE hw-interface will be used."));
}

MessageLinkBuilder::Build MessageLinkBuilder::kiss(const TelbusConfigData &config)
{
    return radio<KISS_connector>(config, QStringLiteral("KISSTCP"), 8001,
                                 QStringLiteral("KISSTCP hw-interface will be used."));
}

MessageLinkBuilder::Build MessageLinkBuilder::udp(const TelbusConfigData &config)
{
    Reader r{config, {}};
    const QString host = r.text(QStringLiteral("UdpHostName"), QStringLiteral("127.0.0.1"));
    auto port = quint16(r.number(QStringLiteral("UdpPortName"), ConfigNumberSyntax::CNumber, 0xFFFF, 8000));
    // Port 0, whether written or coming from text that is no number, also becomes 8000, so the UDP
    // link never gets port 0.
    if (port == 0)
        port = 8000;
    return finish(new UDP_Connector(host, port), QStringLiteral("UDP connection will be used."), r.problems);
}

} // namespace zgw
