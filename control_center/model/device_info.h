#pragma once

#include <QString>

// The device a map node belongs to.
struct DeviceInfo
{
    int CenterAddr = 0; // the ground station's address: the source of commands
    int DevAddress = 0; // the device's address: the destination of commands
    QString DevName;
    QString DevDesc;
    QString DevModel;
};
