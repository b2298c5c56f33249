/*
 * Builds and restores device profiles around CTarSerializer. Saving writes the tree's map into a
 * temporary folder, walks the tree for checked device nodes to gather their description files, and
 * archives the map and those files. saveProfile and loadProfile add the dialog steps: choosing the
 * archive and confirming before it is saved, or before it is extracted into the current directory.
 */
#include "device_profile.h"

#include "completed_save_name.h"
#include "file_ending.h"
#include "file_fault.h"
#include "operator_dialogs.h"
#include "outside_text.h"
#include "resource_paths.h"
#include "telbus_data_model.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

DeviceProfile::DeviceProfile(OperatorDialogs *dialogs, TreeModel *tree, TelbusDataModel *descriptions)
    : m_dialogs(dialogs), m_tree(tree), m_descriptions(descriptions)
{
}

// Walks depth first in child order. Packet leaves are skipped, and a node with a DevModel is a
// device: the walk does not go below it, whether it is checked or not. Other nodes recurse. The
// contains test keeps one copy, so two devices of one model add its files once, and a model
// without files only warns.
void DeviceProfile::collectDevices(const TreeItem *item, QStringList *files) const
{
    if (!item || item->isPacketLeaf())
        return;
    if (!item->device.DevModel.isEmpty()) { // a device node
        if (item->checkState() == Qt::Unchecked)
            return;
        const QStringList from = m_descriptions->deviceFiles(item->device.DevModel);
        if (from.isEmpty())
            FileFault::warning(QObject::tr("No description file for device model %1")
                                   .arg(OutsideText::escaped(item->device.DevModel)));
        for (const QString &f : from)
            if (!files->contains(f))
                files->append(f);
        return;
    }
    for (const TreeItem *child : item->children)
        collectDevices(child, files);
}

QList<CTarSerializer::Member> DeviceProfile::members(const QString &mapFile) const
{
    // The map comes first. The "./" prefix is stripped again by cleanName when the archive is
    // read.
    QList<CTarSerializer::Member> out{{mapFile, QStringLiteral("./resources/maps/map.xml")}};
    QStringList files;
    collectDevices(m_tree->rootItem(), &files);
    for (const QString &f : qAsConst(files))
        out.append({f, QStringLiteral("./resources/devices/") +
                           ResourcePaths::safeFileName(QFileInfo(f).fileName())});
    return out;
}

bool DeviceProfile::save(const QString &archive)
{
    // The temporary folder lives until return, after writeArchive has read the map from it.
    QTemporaryDir temp;
    const QString map = temp.filePath(QStringLiteral("map.xml"));
    if (!temp.isValid() || m_tree->writeMapFile(map, false) < 0)
        return false;
    CTarSerializer tar;
    return tar.writeArchive(archive, members(map));
}

bool DeviceProfile::saveProfile()
{
    const QString title = QObject::tr("Save device profile");
    const QString ending = QStringLiteral(".tar");
    const QString chosen = m_dialogs->saveFileName(title, QString(), QStringLiteral("*.tar"));
    // Typing "rack" gives "rack.tar", and if that file exists the operator is asked before it is
    // replaced; typing "rack.tar" is taken as it is.
    const QString archive =
        CompletedSaveName::confirmed(*m_dialogs, title, chosen, FileEnding::ensure(chosen, ending), {ending});
    if (archive.isEmpty())
        return false;
    return save(archive);
}

bool DeviceProfile::loadProfile()
{
    const QString archive =
        m_dialogs->openFileName(QObject::tr("Load device profile"), QString(), QStringLiteral("*.tar"));
    if (archive.isEmpty())
        return false;
    if (m_dialogs->question(QObject::tr("Loading profile"), QObject::tr("Updating the tree: please confirm!"),
                            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return false;
    CTarSerializer tar;
    // Unpacks relative to the working directory.
    const bool ok = tar.extractArchive(archive, QDir::currentPath());
    if (ok)
        m_dialogs->information(QObject::tr("Loading profile"),
                               QObject::tr("Please restart Zelmont Application to apply changes"));
    else
        m_dialogs->warning(QObject::tr("Loading profile"), QObject::tr("Loading profile failed!"));
    return ok;
}
