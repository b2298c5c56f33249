#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The simulator's own rules file (JSON): for each device of the map, by its DevName, how commands
// are answered and which telemetry it sends. Device descriptions know nothing of replies, so this
// is where the simulated devices' behaviour lives.
//
//   { "telnetDevice": "0xF",
//     "devices": { "PDU": {
//        "replies":   [ { "command": "SetChannels", "reply": "ChannelStatus",
//                         "fields": { "Ch1": { "from": "Ch1" } } } ],
//        "telemetry": [ { "packet": "PowerStatus", "periodMs": 500,
//                         "fields": { "BattV": { "walk": [6.8, 8.2, 0.05] } } } ] } } }
//
// A field rule is one of: "uptime" (seconds since the simulator started), "now" (UTC seconds),
// "counter" (1, 2, ... per message), { "value": v }, { "range": [min, max] } (uniform),
// { "walk": [min, max, step] } (a random walk between the bounds), { "from": "Name" } (the value
// of the command's field of that name). Fields without a rule keep their described defaults.
struct FieldRule
{
    enum Kind
    {
        Value,
        Uptime,
        Now,
        Counter,
        Range,
        Walk,
        From
    };
    Kind kind = Value;
    double min = 0;
    double max = 0;
    double step = 0;
    QString text; // Value: the value as text; From: the command's field name
};

struct ReplyRule
{
    QString command;
    QString reply;
    QMap<QString, FieldRule> fields;
};

struct TelemetryRule
{
    QString packet;
    int periodMs = 1000;
    QMap<QString, FieldRule> fields;
};

struct DeviceRules
{
    QList<ReplyRule> replies;
    QList<TelemetryRule> telemetry;
};

struct SatelliteRules
{
    QMap<QString, DeviceRules> devices; // by DevName
    quint16 telnetDevice = 0xF;

    // Reads the rules; false with the reason in *error for a file that is not usable.
    static bool parse(const QByteArray &json, SatelliteRules *out, QString *error);
    static bool load(const QString &path, SatelliteRules *out, QString *error);
};
