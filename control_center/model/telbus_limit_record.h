#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// One limit of a field description. Limits are read, kept and copied; nothing checks values
// against them yet.
class TelbusLimitRecord : public QObject
{
    Q_OBJECT
public:
    enum LimitType
    {
        EQUAL = 0,
        MORE,
        MORE_OR_EQUAL,
        LESS,
        LESS_OR_EQUAL,
        NOT_EQUAL,
        ENUMVAL,
        PATTERN
    };
    Q_ENUM(LimitType)
    enum LimitAction
    {
        NONE = 0,
        INFO,
        WARNING,
        DENY
    };
    Q_ENUM(LimitAction)

    TelbusLimitRecord() = default;
    TelbusLimitRecord(const TelbusLimitRecord &other);
    TelbusLimitRecord &operator=(const TelbusLimitRecord &) = delete;

    void reset();
    QString limitsText() const;

    quint32 id = 0;
    int LimType = EQUAL;
    int LimAction = NONE;
    QString LimDesc;
    QVariant value;
    QString LimValue;
};
