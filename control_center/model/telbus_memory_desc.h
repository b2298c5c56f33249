#pragma once

#include <QObject>
#include <QString>

// One writable memory block of a device model (firmware manager).
class TelbusMemoryDesc : public QObject
{
    Q_OBJECT
public:
    explicit TelbusMemoryDesc(QObject *parent = nullptr) : QObject(parent) {}

    QString DevModel;
    QString MemName;
    QString MemDesc;
    quint32 MemAddr = 0;
    quint32 MemSize = 0;
};
