/*
 * Turns the JSON rules file into SatelliteRules. load reads at most one byte past 1 MiB, so an
 * oversized file is refused without reading all of it. parse walks the devices object and reads
 * each device's reply and telemetry lists, with the field rules under each read through readFields
 * and readFieldRule. Everything is built in a local value and copied to *out only when the whole
 * document is accepted, so a failure leaves the caller's rules as they were. The first problem
 * found stops parsing, and its text is left in *error, prefixed with the device and packet where
 * these are known.
 */
#include "satellite_rules.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A string selects one of the keyword rules. Any other value is taken as an object, and its keys
// are tried in the order value, from, range, walk, so an object holding several of them gets the
// first. A value that is not an object converts to an empty one and ends in the format error.
bool readFieldRule(const QString &name, const QJsonValue &v, FieldRule *rule, QString *error)
{
    if (v.isString()) {
        const QString word = v.toString();
        if (word == QLatin1String("uptime"))
            rule->kind = FieldRule::Uptime;
        else if (word == QLatin1String("now"))
            rule->kind = FieldRule::Now;
        else if (word == QLatin1String("counter"))
            rule->kind = FieldRule::Counter;
        else {
            *error = QStringLiteral("field %1: unknown rule \"%2\"").arg(name, word);
            return false;
        }
        return true;
    }
    const QJsonObject o = v.toObject();
    if (o.contains(QLatin1String("value"))) {
        rule->kind = FieldRule::Value;
        const QJsonValue x = o.value(QLatin1String("value"));
        rule->text = x.isString() ? x.toString() : QString::number(x.toDouble(), 'g', 17);
        return true;
    }
    if (o.contains(QLatin1String("from"))) {
        rule->kind = FieldRule::From;
        rule->text = o.value(QLatin1String("from")).toString();
        // The comma expression stores the message and yields false when the name is empty.
        return !rule->text.isEmpty() ||
               (*error = QStringLiteral("field %1: empty \"from\"").arg(name), false);
    }
    // Without a range key the walk array is read. A missing or malformed array comes back empty
    // and falls through to the error below.
    const bool range = o.contains(QLatin1String("range"));
    const QJsonArray a = o.value(range ? QLatin1String("range") : QLatin1String("walk")).toArray();
    // A range needs exactly two elements and a walk exactly three; elements that are not numbers
    // read as 0.
    if ((range && a.size() == 2) || (!range && a.size() == 3)) {
        rule->kind = range ? FieldRule::Range : FieldRule::Walk;
        rule->min = a.at(0).toDouble();
        rule->max = a.at(1).toDouble();
        // The step is taken as its magnitude, so [0, 10, -0.5] walks like [0, 10, 0.5]. Equal
        // bounds pass the check below and give a constant.
        rule->step = range ? 0 : qAbs(a.at(2).toDouble());
        if (rule->min > rule->max) {
            *error = QStringLiteral("field %1: minimum above maximum").arg(name);
            return false;
        }
        return true;
    }
    *error = QStringLiteral("field %1: a rule is \"uptime\", \"now\", \"counter\", {\"value\"}, {\"from\"}, "
                            "{\"range\": [min, max]} or {\"walk\": [min, max, step]}")
                 .arg(name);
    return false;
}

// A missing or non-object fields entry gives no field rules. Reading stops at the first field that
// fails, and the earlier ones stay in *fields.
bool readFields(const QJsonObject &o, QMap<QString, FieldRule> *fields, QString *error)
{
    const QJsonObject f = o.value(QLatin1String("fields")).toObject();
    for (auto it = f.begin(); it != f.end(); ++it) {
        FieldRule rule;
        if (!readFieldRule(it.key(), it.value(), &rule, error))
            return false;
        fields->insert(it.key(), rule);
    }
    return true;
}

} // namespace

bool SatelliteRules::parse(const QByteArray &json, SatelliteRules *out, QString *error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // Both a syntax error and a valid document whose top level is not an object are refused, with
    // the parser's message used when it has one.
    if (!doc.isObject()) {
        *error =
            pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not a JSON object");
        return false;
    }
    SatelliteRules rules;
    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("telnetDevice"))) {
        bool ok = false;
        // The address must be a JSON string and is read with base 0, so "0xF", "15" and "017" all
        // give 15. A JSON number reads as empty text and is refused.
        const uint a = root.value(QLatin1String("telnetDevice")).toString().toUInt(&ok, 0);
        // Zero and values above 0x3FFF are refused. Without the key, the default from the struct
        // stays.
        if (!ok || a == 0 || a > 0x3FFF) {
            *error = QStringLiteral("telnetDevice: an address from 0x1 to 0x3FFF");
            return false;
        }
        rules.telnetDevice = quint16(a);
    }
    const QJsonObject devices = root.value(QLatin1String("devices")).toObject();
    // Device names are not checked against the map here; checkRules does that and leaves out rules
    // for unknown devices.
    for (auto d = devices.begin(); d != devices.end(); ++d) {
        DeviceRules dev;
        const QJsonObject o = d.value().toObject();
        for (const QJsonValue &r : o.value(QLatin1String("replies")).toArray()) {
            ReplyRule rule;
            rule.command = r.toObject().value(QLatin1String("command")).toString();
            rule.reply = r.toObject().value(QLatin1String("reply")).toString();
            if (rule.command.isEmpty() || rule.reply.isEmpty()) {
                *error = QStringLiteral("%1: a reply rule names its command and its reply").arg(d.key());
                return false;
            }
            if (!readFields(r.toObject(), &rule.fields, error)) {
                // The reason from readFields gets the device and reply in front of it, for example
                // "PDU, ChannelStatus: field Ch1: empty "from"".
                error->prepend(d.key() + QStringLiteral(", ") + rule.reply + QStringLiteral(": "));
                return false;
            }
            dev.replies << rule;
        }
        for (const QJsonValue &t : o.value(QLatin1String("telemetry")).toArray()) {
            TelemetryRule rule;
            rule.packet = t.toObject().value(QLatin1String("packet")).toString();
            // A missing or non-numeric periodMs gives 1000. The value must lie from 50 to 3600000
            // ms.
            rule.periodMs = t.toObject().value(QLatin1String("periodMs")).toInt(1000);
            if (rule.packet.isEmpty() || rule.periodMs < 50 || rule.periodMs > 3600000) {
                *error =
                    QStringLiteral("%1: a telemetry rule names its packet, with a period of 50 ms to 1 h")
                        .arg(d.key());
                return false;
            }
            if (!readFields(t.toObject(), &rule.fields, error)) {
                error->prepend(d.key() + QStringLiteral(", ") + rule.packet + QStringLiteral(": "));
                return false;
            }
            dev.telemetry << rule;
        }
        rules.devices.insert(d.key(), dev);
    }
    *out = rules;
    return true;
}

bool SatelliteRules::load(const QString &path, SatelliteRules *out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // A rules file is small; anything bigger is not one.
    const QByteArray bytes = f.read(1024 * 1024 + 1);
    // Reading one byte past the limit tells a file of exactly 1 MiB, which is accepted, from a
    // larger one.
    if (bytes.size() > 1024 * 1024) {
        *error = QStringLiteral("%1 is larger than 1 MiB").arg(path);
        return false;
    }
    return parse(bytes, out, error);
}
