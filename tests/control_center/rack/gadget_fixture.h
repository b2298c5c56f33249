/*
 * Builds a small world for gadget tests in a temporary working directory: one device model with
 * packets 5 and 3, and a map that places that model at three addresses. It then loads these files
 * into a TelbusDataModel and a TreeModel. Static helpers write the XML text of gadget descriptions
 * and make records tied to map leaves, which is how gadgets are reached. Order matters in three
 * ways. The directory member is declared first, so it exists before the constructor writes files.
 * The files are written before the models read them. The tree is released before the data model it
 * was built over.
 */
#pragma once

// Two device models on three addresses and a temporary working directory with a
// resources/gadgets/ folder, for the gadget tests.

#include "gadgets_master.h"
#include "model_test_fixture.h"
#include "telbus_data_model.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "tree_model.h"
#include "visual_gadget.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSharedPointer>
#include <QTemporaryDir>

class GadgetFixture
{
public:
    // The model and the name and description of packet 5 may be given (as the file holds them,
    // before XML escaping).
    explicit GadgetFixture(const QString &model = QStringLiteral("SENSOR"),
                           const QString &packetName = QStringLiteral("Readings"),
                           const QString &packetDesc = QStringLiteral("r"))
    {
        // Packet 5 carries two 16-bit ints, x at bit 0 and y at bit 16, in 4 bytes; packet 3
        // carries x alone. Records address their fields by index in this order: 0 is x and 1 is y.
        write("resources/devices/sensor.xml",
              QStringLiteral(R"(<?xml version="1.0"?>
<Device>
  <DevModel>%1</DevModel>
  <Packet>
    <PacType>datain</PacType><PacId>5</PacId><PacName>%2</PacName><PacDesc>%3</PacDesc><DataLen>4</DataLen>
    <Field><FldType>int</FldType><FldOffset>0</FldOffset><FldLen>16</FldLen><FldName>x</FldName><FldValue>0</FldValue></Field>
    <Field><FldType>int</FldType><FldOffset>16</FldOffset><FldLen>16</FldLen><FldName>y</FldName><FldValue>0</FldValue></Field>
  </Packet>
  <Packet>
    <PacType>datain</PacType><PacId>3</PacId><PacName>Other</PacName><PacDesc>o</PacDesc><DataLen>2</DataLen>
    <Field><FldType>int</FldType><FldOffset>0</FldOffset><FldLen>16</FldLen><FldName>x</FldName><FldValue>0</FldValue></Field>
  </Packet>
</Device>
)")
                  .arg(model.toHtmlEscaped(), packetName.toHtmlEscaped(), packetDesc.toHtmlEscaped())
                  .toUtf8());
        // The three devices are listed at addresses 7, 1, 2, out of order, so a lookup by model
        // shows which address it picks rather than which one comes first.
        write("resources/maps/map.xml", QStringLiteral(R"(<?xml version="1.0"?>
<Orbitak>
  <OrbitakName>Sat</OrbitakName><OrbitakDesc>test</OrbitakDesc><CenterAddr>0x01</CenterAddr>
  <System><SysName>Sys</SysName><SysDesc>s</SysDesc>
    <Module><ModName>Mod</ModName><ModDesc>m</ModDesc>
      <Device><DevModel>%1</DevModel><DevName>s7</DevName><DevDesc>d</DevDesc><DevAddress>7</DevAddress></Device>
      <Device><DevModel>%1</DevModel><DevName>s1</DevName><DevDesc>d</DevDesc><DevAddress>1</DevAddress></Device>
      <Device><DevModel>%1</DevModel><DevName>s2</DevName><DevDesc>d</DevDesc><DevAddress>2</DevAddress></Device>
    </Module>
  </System>
</Orbitak>
)")
                                            .arg(model.toHtmlEscaped())
                                            .toUtf8());
        // Created empty; tests put their .gad files here before constructing a GadgetsMaster.
        QDir().mkpath(QStringLiteral("resources/gadgets"));
        m_data.reset(new TelbusDataModel);
        // Reads the device files written above, which resolve relative to the temporary directory
        // now current.
        m_data->loadAllDevices();
        m_tree.reset(new TreeModel(m_data.data(), QStringList{QStringLiteral("resources/maps/map.xml")}));
    }
    // Drops the fixture's share of the tree while the data model it was built over still exists.
    ~GadgetFixture() { m_tree.reset(); }

    QSharedPointer<TreeModel> tree() const { return m_tree; }
    // The device models, for a further map over the same descriptions.
    TelbusDataModel *data() const { return m_data.data(); }

    // A received record of (address, msgId) of `tree` with these decoded field values.
    static QSharedPointer<TelbusTableRecord> record(TreeModel &tree, uint address, uint msgId,
                                                    const QMap<int, QVariant> &values,
                                                    qint64 timeMs = 1700000000000)
    {
        // The packet item is looked up in the map, so an address or id that is not on the map
        // gives a record with no leaf. The header id is set by hand because no message is decoded.
        // The time defaults to 1700000000000 ms, taken as UTC.
        QSharedPointer<TelbusTableRecord> rec(new TelbusTableRecord(tree.findPacketItem(address, msgId)));
        rec->packetHeader.PacId = msgId;
        rec->fieldValues = values;
        rec->created = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC);
        return rec;
    }
    // Same as the static overload, over the fixture's own tree.
    QSharedPointer<TelbusTableRecord> record(uint address, uint msgId, const QMap<int, QVariant> &values,
                                             qint64 timeMs = 1700000000000) const
    {
        return record(*m_tree, address, msgId, values, timeMs);
    }

    static void write(const QString &path, const QByteArray &content)
    {
        ModelTestFixture::writeFile(path, content);
    }

    // A description file with one gadget of `className`, its inputs and outputs as XML text.
    static QByteArray gadgetXml(const QString &className, const QString &inputs, const QString &outputs,
                                const QString &extra = QString())
    {
        // The class is also used for the gadget name, so "visual_pss_x" is shown as "visual_pss_x
        // name". The extra elements (for example <HistoryLen>) go before the inputs. The fragments
        // are inserted as they are, without escaping, because they are XML themselves.
        return QStringLiteral("<?xml version=\"1.0\"?>\n<GadgetDescription><GadgetClass>%1</GadgetClass>"
                              "<GadgetName>%1 name</GadgetName><Description>desc</Description>%4"
                              "<InDescription>%2</InDescription><OutDescription>%3</OutDescription>"
                              "</GadgetDescription>\n")
            .arg(className, inputs, outputs, extra)
            .toUtf8();
    }

    // The visual gadget of that name in the registry, none when it is not one.
    static QSharedPointer<VisualGadget> visual(GadgetsMaster &master, const QString &name)
    {
        // objectCast yields null both when the name is unknown and when the gadget is of another
        // kind, so callers check only the result.
        return master.findGadget(name).objectCast<VisualGadget>();
    }

    static QString input(const QString &device, uint msgId, const QString &field, const QString &alias,
                         const QString &look = QString())
    {
        // The device selector is an XML fragment, either <GadDevAddress> or <GadDevModel>. The
        // look fragment adds optional visual elements, and an empty one gives an input with no
        // item.
        return QStringLiteral("<GadMsgSub>%1<GadMsgId>%2</GadMsgId><GadFieldName>%3</GadFieldName>"
                              "<GadFieldAlias>%4</GadFieldAlias>%5</GadMsgSub>")
            .arg(device, QString::number(msgId), field, alias, look);
    }

    static QString output(const QString &name, const QString &expression, const QString &look)
    {
        // Only the expression is escaped, since script text holds <, > and &; for example "a < b"
        // is stored as "a &lt; b". Every output is declared as a double.
        return QStringLiteral("<GadOutField><GadOutFieldName>%1</GadOutFieldName><GadOutFieldType>double"
                              "</GadOutFieldType><GadExpression>%2</GadExpression>%3</GadOutField>")
            .arg(name, expression.toHtmlEscaped(), look);
    }

private:
    ModelTestFixture m_dir; // the working directory, restored last
    QScopedPointer<TelbusDataModel> m_data;
    QSharedPointer<TreeModel> m_tree;
};
