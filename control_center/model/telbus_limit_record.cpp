/*
 * Copies and resets a limit description. The copy keeps the source's id and has no parent, and
 * limitsText returns only a fixed header line.
 */
#include "telbus_limit_record.h"

TelbusLimitRecord::TelbusLimitRecord(const TelbusLimitRecord &other)
    : QObject(), id(other.id), LimType(other.LimType), LimAction(other.LimAction), LimDesc(other.LimDesc),
      value(other.value), LimValue(other.LimValue)
{
}

void TelbusLimitRecord::reset()
{
    id = 0;
    LimType = EQUAL;
    LimAction = NONE;
    LimDesc.clear();
    value = QVariant();
    LimValue.clear();
}

QString TelbusLimitRecord::limitsText() const
{
    return QStringLiteral("      limit: \n");
}
