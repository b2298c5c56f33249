#pragma once

#include <QLineEdit>
#include <QSharedPointer>

class QLabel;
class TelbusFieldRecord;
class TelbusTableRecord;
class TreeItem;

// A read-only line showing the latest value of one field of one packet of one device.
class ZmtFieldView : public QLineEdit
{
    Q_OBJECT
public:
    ZmtFieldView(TreeItem *leaf, uint fieldId, QWidget *parent = nullptr);

    TreeItem *leaf() const { return mLeaf; }
    uint fieldId() const { return mFieldId; }
    const TelbusFieldRecord *field() const { return mField; }
    QLabel *label() const { return mLabel; }
    void setLabel(QLabel *label) { mLabel = label; }
    // "<device> <packet>-<field>", from the names of the map and the description.
    QString caption() const;
    // The text a value of the watched field shows, by the field's type and radix.
    QString valueText(const QVariant &value) const;
    // True when the record is a message of the watched device and packet.
    bool concerns(const TelbusTableRecord &rec) const;

public slots:
    void slotNewData(QSharedPointer<TelbusTableRecord> rec_ptr);

private:
    void setupField();

    QLabel *mLabel = nullptr;
    TreeItem *mLeaf;
    const TelbusFieldRecord *mField = nullptr;
    uint mFieldId;
};
