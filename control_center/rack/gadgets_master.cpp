/*
 * Builds the gadget registry: the constructor hangs a "Gadgets" node in the tree model and loads
 * each ".gad" file of the gadgets folder in name order. Each file is scanned for GadgetClass
 * elements; a known class becomes a gadget that reads the rest of its description from the same
 * reader and is then registered under its subscriptions and its class name. Received records are
 * dispatched by device address and message id to every gadget subscribed to that pair.
 */
#include "gadgets_master.h"

#include "abstract_gadget.h"
#include "file_fault.h"
#include "outside_text.h"
#include "resource_paths.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "tree_model.h"
#include "visual_gadget_pss.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

namespace {

// Prefixes each fault report that fromXMLFile makes.
const char kReadSignature[] = "void GadgetsMaster::fromXMLFile(const QString&)";

QString gadgetsFolder()
{
    return ResourcePaths::root() + QStringLiteral("/gadgets/");
}

} // namespace

GadgetsMaster::GadgetsMaster(QSharedPointer<TreeModel> treeModel, QSharedPointer<QObject> reserved)
    : m_treeModel(std::move(treeModel)), m_reserved(std::move(reserved))
{
    const QString label = QStringLiteral("Gadgets"), desc = QStringLiteral("All loaded gadgets");
    m_gadgetsNode = new TreeItem({label, desc}, nullptr, nullptr);
    m_gadgetsNode->device.DevName = label;
    m_gadgetsNode->device.DevDesc = desc;
    if (m_treeModel)
        m_treeModel->appendTopLevelItem(m_gadgetsNode);
    loadGadgets();
}

GadgetsMaster::~GadgetsMaster()
{
    // Once appended to a tree model the node is left to the tree; only a node that no tree took is
    // deleted here.
    if (!m_treeModel)
        delete m_gadgetsNode; // no tree took it
}

QSharedPointer<AbstractGadget> GadgetsMaster::createGadget(const QString &className)
{
    // Only class names with this prefix make a gadget; any other name gives a null pointer, which
    // fromXMLFile skips.
    if (className.startsWith(QLatin1String("visual_pss_")))
        return QSharedPointer<AbstractGadget>(new VisualGadgetPss(m_treeModel, className, m_gadgetsNode));
    // "Copy_field", "Concat_by_counter", "File_stream_out" and every other class: none provided.
    return {};
}

void GadgetsMaster::loadGadgets()
{
    QDir folder(gadgetsFolder());
    // Files are read in case-insensitive name order, so gadgets register in that order and, for a
    // shared subscription, a later file's gadget is listed first.
    const QStringList files =
        folder.entryList({QStringLiteral("*.gad")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &file : files)
        fromXMLFile(gadgetsFolder() + file);
}

void GadgetsMaster::fromXMLFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    const auto quoted = [](const QString &text) { return QStringLiteral("\"%1\"").arg(text); };
    const auto report = [](const QStringList &parts) {
        FileFault::critical(QLatin1String(kReadSignature) + QLatin1Char(' ') + parts.join(QLatin1Char(' ')));
    };
    if (!file.open(QIODevice::ReadOnly)) {
        report({quoted(tr("Can't open file %1").arg(OutsideText::escaped(fileName)))});
        return;
    }
    QXmlStreamReader xml(&file);
    // After an unknown class the loop keeps scanning; the elements of its description are passed
    // over unless they are GadgetClass elements themselves.
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("GadgetClass"))
            continue;
        const QString className = xml.readElementText().trimmed();
        QSharedPointer<AbstractGadget> gadget = createGadget(className);
        if (!gadget)
            continue;
        // The gadget reads from the current position of the same reader, so the scan resumes after
        // whatever the description consumed.
        gadget->readGadgetDescription(&xml);
        registerGadget(gadget);
    }
    // A parse error is reported in preference to a device read error; a file that opened and
    // parsed reports nothing.
    if (xml.hasError())
        report({quoted(tr("Error: Failed to parse file ")), OutsideText::escaped(fileName),
                quoted(QStringLiteral(": ")), OutsideText::escaped(xml.errorString())});
    else if (file.error() != QFile::NoError)
        report({quoted(tr("Error: Cannot read file ")), OutsideText::escaped(fileName),
                quoted(QStringLiteral(": ")), file.errorString()});
}

void GadgetsMaster::registerGadget(QSharedPointer<AbstractGadget> gadget)
{
    if (!gadget)
        return;
    for (const GadgetSubscriptionKey &key : gadget->subscriptions())
        m_subscriptions.insert(key, gadget); // values() lists the newest first
    // QMap::insert replaces: of two gadgets with one class name, findGadget returns the one
    // registered last.
    m_gadgetsByName.insert(gadget->className(), gadget);
    if (TreeItem *item = gadget->treeItem()) {
        item->setParentItem(m_gadgetsNode);
        m_gadgetsNode->appendChild(item);
    }
    // Signal-to-signal connection: a gadget's outgoing record leaves through the registry's
    // signalNewRecordReady.
    connect(gadget.data(), &AbstractGadget::signalProccesedMessageToSend, this,
            &GadgetsMaster::signalNewRecordReady);
}

QSharedPointer<AbstractGadget> GadgetsMaster::findGadget(const QString &name) const
{
    return m_gadgetsByName.value(name);
}

void GadgetsMaster::slotNewData(QSharedPointer<TelbusTableRecord> rec_ptr)
{
    // A record without a tree leaf has no device address to route by, so it is dropped.
    if (!rec_ptr || !rec_ptr->treeLeaf)
        return;
    const GadgetSubscriptionKey key{quint32(rec_ptr->treeLeaf->device.DevAddress),
                                    rec_ptr->packetHeader.PacId};
    for (const QSharedPointer<AbstractGadget> &gadget : m_subscriptions.values(key))
        gadget->newRecord(rec_ptr, key);
}
