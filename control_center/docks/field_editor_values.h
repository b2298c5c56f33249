#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

class OperatorFileChoices;
class TelbusFieldRecord;

// What the packet field layout's editors show of a field value and read back into it, for the
// types that are more than a text conversion: TIME_T and FILE.
class FieldEditorValues
{
    Q_DECLARE_TR_FUNCTIONS(PacketEditLayout) // texts of the field layout

public:
    // A TIME_T value that asks for the time of sending instead of a fixed time.
    static constexpr quint32 SetWhenSendingMarker = 111;

    static bool isSetWhenSending(const QVariant &value);
    // Fields up to 32 bits hold signed seconds since 1970, wider ones signed microseconds.
    static bool holdsMicroseconds(const TelbusFieldRecord &field);
    static QString timeDisplayFormat(const TelbusFieldRecord &field);
    static QDateTime timeOfValue(const TelbusFieldRecord &field, const QVariant &value);
    static QVariant valueOfTime(const TelbusFieldRecord &field, const QDateTime &time);
    // The range the date-time editor offers: from 1970 to the last time the field can hold (for
    // 32 bits 2038-01-19 03:14:07, for 64 bits the editor's own end).
    static QDateTime earliestTime();
    static QDateTime latestTime(const TelbusFieldRecord &field);

    // The value a FILE field reads back: the bytes of the file the operator picked with the
    // chooser in this run (chosenPath, or a current path that choices holds), read now, since the
    // encoder opens no path; the bytes the field already holds; or nothing, with *error set, when
    // the field names a file the operator did not pick or the chosen file cannot be read whole.
    static std::optional<QVariant> fileValue(const TelbusFieldRecord &field, const QVariant &current,
                                             const QString &chosenPath, const OperatorFileChoices *choices,
                                             QString *error);
    // A FILE field's content never exceeds one message.
    static constexpr qint64 MaxFileBytes = 0xFFFF;
};
