#pragma once

#include "device_info.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

class TelbusTableRecord;
class TreeModel;

// Builds one outgoing record of the firmware manager: the device's map leaf for the message id
// gives the description and default field values, the operation's values replace the named
// fields, and the record is encoded. Every failure is an error text; no record goes out
// without its bytes. Fields the operation does not name keep the description's defaults, and a
// FILE field among them goes empty (its default path is never opened).
class FirmwareRecordBuilder
{
    Q_DECLARE_TR_FUNCTIONS(TelbusFWManager) // texts of the firmware manager

public:
    FirmwareRecordBuilder(TreeModel *tree, const DeviceInfo &device) : m_tree(tree), m_device(device) {}

    // lengthBefore: the data length given before the leaf lookup; useDescriptionLength: the
    // record then takes the description's length (write command, update). Null and *error set
    // on failure.
    QSharedPointer<TelbusTableRecord> build(quint16 msgId, int lengthBefore, bool useDescriptionLength,
                                            const QMap<int, QVariant> &values, QString *error) const;

private:
    TreeModel *m_tree = nullptr;
    DeviceInfo m_device;
    // One builder serves one operation: a FILE field whose default names a path warns once.
    mutable QSet<QString> m_warnedFileFields;
};
