/*
 * Builds a checkable satellite tree from XML map files, serves it as a one-column Qt item model,
 * and writes the satellites back out on request. readMapFile creates satellite, system, module and
 * device nodes as their start tags arrive, but attaches each one to its parent only at its end
 * tag. Each finished device gets packet leaves from the data model's descriptions and is indexed
 * by address in devicesByAddress, which findPacketItem and deviceAddressByModel search. The root
 * node is never shown: invalid indexes map to it, and its columns serve as the header. Nodes left
 * unattached by a read error are kept in detached and freed together with the model.
 */
#include "tree_model.h"

#include "file_fault.h"
#include "outside_text.h"
#include "resource_paths.h"
#include "telbus_data_model.h"
#include "telbus_packet_record.h"
#include "tree_item.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

TreeModel::TreeModel(TelbusDataModel *dataModel, const QStringList &mapFiles, QObject *parent)
    : QAbstractItemModel(parent), descriptions(dataModel)
{
    // The root's two values are the header labels that headerData returns; the root has no packet
    // and no parent.
    root = new TreeItem({tr("Packets"), tr("Description")}, nullptr, nullptr);
    loadMapFiles(mapFiles);
}

TreeModel::~TreeModel()
{
    // Deleting the root frees the attached tree recursively. Unattached nodes are not under the
    // root, so they are freed separately.
    delete root;
    qDeleteAll(detached);
}

TreeItem *TreeModel::itemFromIndex(const QModelIndex &index) const
{
    // An invalid index stands for the root, so the top-level rows are the root's children.
    return index.isValid() ? static_cast<TreeItem *>(index.internalPointer()) : root;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    TreeItem *child = itemFromIndex(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    TreeItem *parentNode = itemFromIndex(index)->parentItem();
    // Children of the root get an invalid parent index, which matches itemFromIndex mapping
    // invalid indexes to the root.
    if (!parentNode || parentNode == root)
        return QModelIndex();
    return createIndex(parentNode->row(), 0, parentNode);
}

int TreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return itemFromIndex(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const TreeItem *item = itemFromIndex(index);
    switch (role) {
    case Qt::CheckStateRole:
        return index.column() == 0 ? QVariant(item->checkState()) : QVariant();
    case Qt::DisplayRole:
        return item->data(index.column());
    case Qt::ToolTipRole: {
        // The description of the map or device file, which must not load what a tag names.
        const QString description = item->data(1).toString();
        return description.isEmpty() ? QVariant() : QVariant(OutsideText::asRichText(description));
    }
    default:
        return QVariant();
    }
}

bool TreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    // Checking a node rewrites the state of its whole subtree, so views are told that the layout
    // changed rather than just this one row.
    emit layoutAboutToBeChanged();
    itemFromIndex(index)->setCheckStateRecursive(value.toInt());
    emit layoutChanged();
    return true;
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Sections beyond the root's values give an invalid QVariant.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return root->data(section);
    return QVariant();
}

Qt::ItemFlags TreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags; // the root: views and the model tester expect no flags there
    if (index.column() == 0)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::NoItemFlags;
}

TreeItem *TreeModel::findPacketItem(uint address, uint msgId) const
{
    // Only the direct children of the device node are searched; these are the packet leaves added
    // by addPacketItems.
    const TreeItem *deviceItem = devicesByAddress.value(address, nullptr);
    if (!deviceItem)
        return nullptr;
    for (TreeItem *leaf : deviceItem->children)
        if (leaf->packet && leaf->packet->PacId == msgId)
            return leaf;
    return nullptr;
}

int TreeModel::deviceAddressByModel(const QString &model) const
{
    // The map iterates in ascending address order, so the lowest address whose model matches
    // case-insensitively wins. The result is 0 when nothing matches.
    for (auto it = devicesByAddress.cbegin(); it != devicesByAddress.cend(); ++it)
        if (it.value()->device.DevModel.compare(model, Qt::CaseInsensitive) == 0)
            return int(it.key());
    return 0;
}

void TreeModel::appendTopLevelItem(TreeItem *item)
{
    if (!item)
        return;
    // The parent link is set so that row() and parent() find the item under the root.
    item->setParentItem(root);
    root->appendChild(item);
}

void TreeModel::loadMapFiles(const QStringList &mapFiles)
{
    // When no file is given, the built-in default map is read.
    if (mapFiles.isEmpty()) {
        readMapFile(ResourcePaths::defaultMapFile());
        return;
    }
    for (const QString &path : mapFiles)
        readMapFile(path);
}

namespace {

uint readNumber(const QString &text)
{
    bool ok = false;
    // Base 0 reads "0x1F" as 31 and "017" as 15; text that does not convert gives 0.
    const uint v = text.trimmed().toUInt(&ok, 0);
    return ok ? v : 0;
}

} // namespace

void TreeModel::readMapFile(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        FileFault::warning(tr("File %1 does not exist.\n").arg(OutsideText::escaped(path)));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        FileFault::warning(tr("Failed to open file %1.\n").arg(OutsideText::escaped(path)));
        return;
    }
    // lastModuleItem therefore only reports a module completed in the most recently read file, and
    // nullptr if that file had none.
    lastModule = nullptr;

    TreeItem *satellite = nullptr;
    TreeItem *system = nullptr;
    TreeItem *module = nullptr;
    TreeItem *deviceNode = nullptr;
    QList<TreeItem *> created;
    QString satName, satDesc;
    uint baseAddress = 0;
    QList<QVariant> sysColumns, modColumns;
    DeviceInfo dev;

    // Every node is recorded so the sweep at the end can find the ones never attached. The parent
    // link is set at once, but the parent's child list is updated only at the end tag.
    auto newNode = [&created](TreeItem *parent) {
        auto *node = new TreeItem(parent);
        created.append(node);
        return node;
    };
    auto text = [](QXmlStreamReader &xml) {
        // Reads the element's text and leaves the reader on its end tag, skipping any nested
        // elements.
        return xml.readElementText(QXmlStreamReader::SkipChildElements);
    };

    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.hasError())
            break;
        const QStringRef name = xml.name();
        if (xml.isStartElement()) {
            if (name == QLatin1String("Orbitak")) {
                satellite = newNode(root);
                satellite->attributes = xml.attributes();
                satellite->isSatellite = true;
                satName.clear();
                satDesc.clear();
                // A new satellite starts with empty names and no open system, module or device.
                system = module = deviceNode = nullptr;
            } else if (name == QLatin1String("OrbitakName")) {
                // Repeated name or description elements are concatenated.
                satName += text(xml);
            } else if (name == QLatin1String("OrbitakDesc")) {
                satDesc += text(xml);
            } else if (name == QLatin1String("CenterAddr")) {
                baseAddress = readNumber(text(xml));
            } else if (name == QLatin1String("System")) {
                if (!satellite) {
                    // A System outside any satellite is skipped along with everything inside it.
                    // After the skip the reader sits on its end tag, and continue goes straight to
                    // readNext, so that tag never reaches the end-element branch.
                    xml.skipCurrentElement();
                    continue;
                }
                system = newNode(satellite);
                sysColumns.clear();
                module = deviceNode = nullptr;
            } else if (name == QLatin1String("SysName") || name == QLatin1String("SysDesc")) {
                // The name and description are appended in file order, so they become columns 0
                // and 1 only when SysName comes first.
                sysColumns.append(text(xml));
            } else if (name == QLatin1String("Module")) {
                if (!system) {
                    xml.skipCurrentElement();
                    continue;
                }
                module = newNode(system);
                modColumns.clear();
                deviceNode = nullptr;
            } else if (name == QLatin1String("ModName") || name == QLatin1String("ModDesc")) {
                modColumns.append(text(xml));
            } else if (name == QLatin1String("Device")) {
                if (!module) {
                    xml.skipCurrentElement();
                    continue;
                }
                deviceNode = newNode(module);
                dev = DeviceInfo();
            } else if (name == QLatin1String("DevName")) {
                dev.DevName = text(xml);
            } else if (name == QLatin1String("DevDesc")) {
                dev.DevDesc = text(xml);
            } else if (name == QLatin1String("DevModel")) {
                dev.DevModel = text(xml);
            } else if (name == QLatin1String("DevAddress")) {
                dev.DevAddress = int(readNumber(text(xml)));
            }
        } else if (xml.isEndElement()) {
            if (name == QLatin1String("Orbitak") && satellite) {
                satellite->satelliteName = satName;
                // A satellite "Alpha" with base address 16 gets the label "Alpha (Base address
                // 16)" and the column value "16", which writeItem turns back into "0x10".
                satellite->setItemData({tr("%1 (Base address %2)").arg(satName).arg(baseAddress), satDesc,
                                        QString::number(baseAddress)});
                root->appendChild(satellite);
                satellite = nullptr;
            } else if (name == QLatin1String("System") && system && satellite) {
                system->setItemData(sysColumns);
                satellite->appendChild(system);
                system = nullptr;
            } else if (name == QLatin1String("Module") && module && system) {
                module->setItemData(modColumns);
                system->appendChild(module);
                lastModule = module;
                module = nullptr;
            } else if (name == QLatin1String("Device") && deviceNode && module) {
                // Each device records the most recent CenterAddr value read from this file.
                dev.CenterAddr = int(baseAddress);
                // A device at address 31 named "Cam" of model "X1" is shown as "1F Cam (X1)".
                deviceNode->setItemData(
                    {tr("%1 %2 (%3)")
                         .arg(QString::number(uint(dev.DevAddress), 16).toUpper(), dev.DevName, dev.DevModel),
                     dev.DevDesc});
                deviceNode->device = dev;
                module->appendChild(deviceNode);
                // Packet leaves are added only after the device is filled in, because
                // addPacketItems reads the device data from the node.
                addPacketItems(deviceNode);
                // A later device with the same address, from this file or another, replaces the
                // earlier one in the lookup.
                devicesByAddress.insert(uint(dev.DevAddress), deviceNode);
                deviceNode = nullptr;
            }
        }
    }
    // The nodes read before the error stay in the model.
    if (xml.hasError())
        FileFault::warning(tr("File read error: %1 in file %2 at line %3, column %4.\n")
                               .arg(OutsideText::escaped(xml.errorString()), OutsideText::escaped(path))
                               .arg(xml.lineNumber())
                               .arg(xml.columnNumber()));

    // Keep unattached nodes alive (devices among them may be in devicesByAddress) and owned.
    for (TreeItem *node : qAsConst(created)) {
        TreeItem *p = node->parentItem();
        // A node whose parent does not list it was never attached at an end tag. Any children
        // attached to it are owned through it.
        if (p && !p->children.contains(node))
            detached.append(node);
    }
}

void TreeModel::addPacketItems(TreeItem *deviceItem)
{
    // Without a data model, devices get no packet leaves.
    if (!descriptions)
        return;
    const DeviceInfo &dev = deviceItem->device;
    const QString address = QString::number(uint(dev.DevAddress), 16).toUpper();
    for (const TelbusPacketRecord *packet : descriptions->packetsOfDevice(dev.DevModel)) {
        const QString id = QString::number(packet->PacId, 16).toUpper();
        // Received (DATAIN) packets get a leading "~": address 31 and id 0xAB00 with the name
        // "Temp" give "~1F-AB00 Temp".
        const QString label = packet->PacType == TelbusPacketRecord::DATAIN
                                  ? tr("~%1-%2 %3").arg(address, id, packet->PacName)
                                  : tr("%1-%2 %3").arg(address, id, packet->PacName);
        // The leaf copies both the packet description and the device data, so slots can read the
        // device address from the leaf alone.
        auto *leaf = new TreeItem({label, packet->PacDesc}, packet, deviceItem);
        leaf->device = dev;
        deviceItem->appendChild(leaf);
    }
}

int TreeModel::writeMapFile(const QString &path, bool allDevices)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << tr("Can't create file %1").arg(OutsideText::escaped(path));
        return -1;
    }
    QXmlStreamWriter xml(&file);
    xml.setCodec("UTF-8");
    xml.setAutoFormatting(true);
    xml.writeStartDocument(QStringLiteral("1.0"));
    // Only nodes read from an Orbitak element are written; other top-level items are left out.
    for (const TreeItem *item : qAsConst(root->children))
        if (item->isSatellite)
            writeItem(xml, item, 0, allDevices);
    xml.writeEndDocument();
    if (!file.commit()) {
        qCritical().noquote() << tr("Can't create file %1").arg(OutsideText::escaped(path));
        return -1;
    }
    return 0;
}

void TreeModel::writeItem(QXmlStreamWriter &xml, const TreeItem *item, int level, bool allDevices) const
{
    const auto column = [item](int c) { return item->data(c).toString(); };
    switch (level) {
    case 0:
        xml.writeStartElement(QStringLiteral("Orbitak"));
        xml.writeAttributes(item->attributes);
        xml.writeTextElement(QStringLiteral("OrbitakName"), item->satelliteName);
        xml.writeTextElement(QStringLiteral("OrbitakDesc"), column(1));
        // The decimal base address kept in column 2 is written as hex with at least two digits, so
        // 5 becomes "0x05".
        xml.writeTextElement(QStringLiteral("CenterAddr"), QString::asprintf("0x%02x", column(2).toUInt()));
        break;
    case 1:
        xml.writeStartElement(QStringLiteral("System"));
        xml.writeTextElement(QStringLiteral("SysName"), column(0));
        xml.writeTextElement(QStringLiteral("SysDesc"), column(1));
        break;
    case 2:
        xml.writeStartElement(QStringLiteral("Module"));
        xml.writeTextElement(QStringLiteral("ModName"), column(0));
        xml.writeTextElement(QStringLiteral("ModDesc"), column(1));
        break;
    default:
        // Only devices are filtered by check state. A partially checked device is still written,
        // and systems and modules are written even when all their devices are dropped.
        if (!allDevices && item->checkState() == Qt::Unchecked)
            return;
        xml.writeStartElement(QStringLiteral("Device"));
        xml.writeTextElement(QStringLiteral("DevModel"), item->device.DevModel);
        xml.writeTextElement(QStringLiteral("DevName"), item->device.DevName);
        xml.writeTextElement(QStringLiteral("DevDesc"), item->device.DevDesc);
        xml.writeTextElement(QStringLiteral("DevAddress"),
                             QString::asprintf("0x%x", uint(item->device.DevAddress)));
        xml.writeEndElement();
        // Devices return before the child loop, so packet leaves are never written.
        return;
    }
    for (const TreeItem *c : item->children)
        writeItem(xml, c, level + 1, allDevices);
    xml.writeEndElement();
}

void TreeModel::slotNewCmdPacketEdit(QModelIndex index)
{
    if (!index.isValid())
        return;
    TreeItem *item = itemFromIndex(index);
    // Only packet leaves are passed on; other nodes are ignored.
    if (item->isPacketLeaf())
        emit signalNewCmdPacketTreeItemEdit(item);
}

void TreeModel::slotNewCmdPacketEditFromSel(QItemSelection sel, QItemSelection)
{
    if (sel.isEmpty() || sel.indexes().isEmpty())
        return;
    // Only the first selected index is used.
    slotNewCmdPacketEdit(sel.indexes().first());
}
