#pragma once

// The control center's shared test fixture: two device models and a satellite map in a temporary
// working directory, so records parse, decode and find their map leaves as in the running control
// center. Used by the tests of the data model and of the operator docks.
//
// Devices of the map (centre address 0x01):
//   "obc"   OBC at 0x1F   commands Ping 0xAB00 (2 bytes), SetTime 0x1 (6), Empty 0x7 (0);
//                         reply Ack 0xAA03 (4 bytes, DATAIN: a "~" leaf)
//   "clock" OBC at 0xF    the same packets (SetTime to 0xF is the time-setting row)
//   "power" PWR at 0x0    command Switch 0x10 (1 byte); reply State 0x11 (2 bytes, DATAIN)

#include "telbus_data_model.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QTemporaryDir>

class ModelFixture
{
public:
    using RecordPtr = QSharedPointer<TelbusTableRecord>;

    static constexpr uint CenterAddress = 0x01;
    static constexpr uint ObcAddress = 0x1F;
    static constexpr uint ClockAddress = 0xF;
    static constexpr uint PowerAddress = 0x0;
    static constexpr uint PingId = 0xAB00;
    static constexpr uint SetTimeId = 0x1;
    static constexpr uint EmptyId = 0x7;
    static constexpr uint AckId = 0xAA03;
    static constexpr uint SwitchId = 0x10;
    static constexpr uint StateId = 0x11;

    ModelFixture()
    {
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        write("resources/devices/obc.xml", R"(<?xml version="1.0"?>
<Device>
  <DevModel>OBC</DevModel>
  <Packet>
    <PacType>command</PacType><PacId>0xAB00</PacId><PacName>Ping</PacName><PacDesc>two bytes</PacDesc>
    <DataLen>2</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>8</FldLen><FldName>a</FldName><FldValue>1</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>uint</FldType><FldOffset>8</FldOffset><FldLen>8</FldLen><FldName>b</FldName><FldValue>2</FldValue><FldEdit>YES</FldEdit></Field>
  </Packet>
  <Packet>
    <PacType>command</PacType><PacId>0x1</PacId><PacName>SetTime</PacName><PacDesc>time</PacDesc>
    <DataLen>6</DataLen>
    <Field><FldType>data</FldType><FldOffset>0</FldOffset><FldLen>48</FldLen><FldName>d</FldName><FldValue>0x630000000000</FldValue></Field>
  </Packet>
  <Packet>
    <PacType>command</PacType><PacId>0x7</PacId><PacName>Empty</PacName><PacDesc>no data</PacDesc>
    <DataLen>0</DataLen>
  </Packet>
  <Packet>
    <PacType>datain</PacType><PacId>0xAA03</PacId><PacName>Ack</PacName><PacDesc>reply</PacDesc>
    <DataLen>4</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>32</FldLen><FldName>v</FldName><FldValue>0</FldValue></Field>
  </Packet>
</Device>
)");
        write("resources/devices/pwr.xml", R"(<?xml version="1.0"?>
<Device>
  <DevModel>PWR</DevModel>
  <Packet>
    <PacType>command</PacType><PacId>0x10</PacId><PacName>Switch</PacName><PacDesc>one byte</PacDesc>
    <DataLen>1</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>8</FldLen><FldName>on</FldName><FldValue>1</FldValue><FldEdit>YES</FldEdit></Field>
  </Packet>
  <Packet>
    <PacType>datain</PacType><PacId>0x11</PacId><PacName>State</PacName><PacDesc>reply</PacDesc>
    <DataLen>2</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>16</FldLen><FldName>mv</FldName><FldValue>0</FldValue></Field>
  </Packet>
</Device>
)");
        write("resources/maps/map.xml", R"(<?xml version="1.0"?>
<Orbitak>
  <OrbitakName>Sat</OrbitakName><OrbitakDesc>test</OrbitakDesc><CenterAddr>0x01</CenterAddr>
  <System><SysName>Sys</SysName><SysDesc>s</SysDesc>
    <Module><ModName>Mod</ModName><ModDesc>m</ModDesc>
      <Device><DevModel>OBC</DevModel><DevName>obc</DevName><DevDesc>d</DevDesc><DevAddress>0x1F</DevAddress></Device>
      <Device><DevModel>OBC</DevModel><DevName>clock</DevName><DevDesc>d</DevDesc><DevAddress>0xF</DevAddress></Device>
      <Device><DevModel>PWR</DevModel><DevName>power</DevName><DevDesc>d</DevDesc><DevAddress>0x0</DevAddress></Device>
    </Module>
  </System>
</Orbitak>
)");
        m_data.reset(new TelbusDataModel);
        m_data->loadAllDevices();
        m_tree.reset(
            new TreeModel(m_data.data(), QStringList{QStringLiteral("resources/maps/map.xml")}, nullptr));
    }
    ~ModelFixture() { QDir::setCurrent(m_oldCwd); }

    TreeModel *tree() const { return m_tree.data(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    TreeItem *leaf(uint address, uint msgId) const { return m_tree->findPacketItem(address, msgId); }

    // A record of a map packet as the field editor builds it: default field values encoded,
    // direction by packet kind (DATAIN: in). Null when the map has no such packet.
    RecordPtr record(uint address, uint msgId, const QString &notes = QString()) const
    {
        TreeItem *l = leaf(address, msgId);
        if (!l)
            return {};
        auto rec = RecordPtr::create(l);
        rec->encodeFields();
        rec->notes = notes;
        return rec;
    }
    RecordPtr command(const QString &notes = QString()) const { return record(ObcAddress, PingId, notes); }
    RecordPtr reply(const QString &notes = QString()) const { return record(ObcAddress, AckId, notes); }

    // Appends `rows` records whose notes are "r0", "r1", ... (so a row's origin is known after
    // moves and deletions). Every third row is a DATAIN reply, the rest commands to both devices.
    static void fill(TelbusTableModel *model, const ModelFixture &fx, int rows)
    {
        for (int i = 0; i < rows; ++i) {
            const QString notes = QStringLiteral("r%1").arg(i);
            RecordPtr rec = i % 3 == 2   ? fx.reply(notes)
                            : i % 3 == 1 ? fx.record(PowerAddress, SwitchId, notes)
                                         : fx.command(notes);
            model->appendRecordCopy(rec);
        }
    }
    void fill(TelbusTableModel *model, int rows) const { fill(model, *this, rows); }

    // The notes of every row, top to bottom.
    static QStringList notesOf(const TelbusTableModel *model)
    {
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row) {
            const TelbusTableRecord *r = model->recordAtRow(row);
            out << (r ? r->notes : QStringLiteral("<null>"));
        }
        return out;
    }

    static void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }

    // The program's own configuration, pointing at the fixture's map; `groups` are further whole
    // <ConfigGroup> elements.
    static void writeAppConfig(const QByteArray &groups = QByteArray())
    {
        write(QStringLiteral("resources/telbus_config.xml"),
              QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <ConfigGroup><ConfigGroupName>Files</ConfigGroupName>
    <Parameter><ParmName>OrbitakMap</ParmName><ParmDesc>map</ParmDesc><ParmValue>resources/maps/map.xml</ParmValue></Parameter>
  </ConfigGroup>
)") + groups + "</Config>\n");
    }

private:
    QTemporaryDir m_dir;
    QString m_oldCwd;
    QScopedPointer<TelbusDataModel> m_data;
    QScopedPointer<TreeModel> m_tree;
};
