#pragma once

#include "c_tar_serializer.h"

#include <QList>
#include <QString>

class OperatorDialogs;
class TelbusDataModel;
class TreeItem;
class TreeModel;

// "Save profile..." and "Load profile...": the main window calls these. Saving archives a map of
// the checked devices and the description file each checked device was read from, for every
// module; the live map is never touched (the filtered map goes through a temporary file).
// Loading asks first, unpacks into the working directory and asks for a restart.
class DeviceProfile
{
public:
    DeviceProfile(OperatorDialogs *dialogs, TreeModel *tree, TelbusDataModel *descriptions);

    bool saveProfile();
    bool loadProfile();

    // The archive members for the checked devices: the map first (from mapFile), then each
    // device file once, in tree order.
    QList<CTarSerializer::Member> members(const QString &mapFile) const;
    bool save(const QString &archive);

private:
    void collectDevices(const TreeItem *item, QStringList *files) const;

    OperatorDialogs *m_dialogs = nullptr;
    TreeModel *m_tree = nullptr;
    TelbusDataModel *m_descriptions = nullptr;
};
