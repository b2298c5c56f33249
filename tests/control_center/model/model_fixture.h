/*
 * Sets up a temporary working directory holding one OBC device description with four packets and a
 * satellite map that places two OBC devices, then loads both into a TelbusDataModel and a
 * TreeModel. The constructor makes that directory the process's current one before writing,
 * because the files are written and read through relative "resources/..." paths. The destructor
 * restores the previous directory. The fixture owns the directory and both models, so it must
 * outlive any use of tree().
 */
#pragma once

// A small device description and satellite map in a temporary working directory, so records
// parse, decode and find their map leaves as in the running control center.

#include "telbus_data_model.h"
#include "tree_model.h"

#include <QDir>
#include <QFile>
#include <QScopedPointer>
#include <QTemporaryDir>

class ModelFixture
{
public:
    ModelFixture()
    {
        // The old path is saved before setCurrent so the destructor can return to it.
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
        write("resources/maps/map.xml", R"(<?xml version="1.0"?>
<Orbitak>
  <OrbitakName>Sat</OrbitakName><OrbitakDesc>test</OrbitakDesc><CenterAddr>0x01</CenterAddr>
  <System><SysName>Sys</SysName><SysDesc>s</SysDesc>
    <Module><ModName>Mod</ModName><ModDesc>m</ModDesc>
      <Device><DevModel>OBC</DevModel><DevName>obc</DevName><DevDesc>d</DevDesc><DevAddress>0x1F</DevAddress></Device>
      <Device><DevModel>OBC</DevModel><DevName>clock</DevName><DevDesc>d</DevDesc><DevAddress>0xF</DevAddress></Device>
    </Module>
  </System>
</Orbitak>
)");
        // The data model is created only after both files are written. The tree follows
        // loadAllDevices because it is given the loaded data model and the map path.
        m_data.reset(new TelbusDataModel);
        m_data->loadAllDevices();
        m_tree.reset(
            new TreeModel(m_data.data(), QStringList{QStringLiteral("resources/maps/map.xml")}, nullptr));
    }
    // The members are destroyed after this body in reverse order: tree, data model, then the
    // temporary directory with its files. The directory is no longer current by then.
    ~ModelFixture() { QDir::setCurrent(m_oldCwd); }

    TreeModel *tree() const { return m_tree.data(); }
    // Gives a path inside the temporary directory that does not depend on the current directory.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Creates missing parent folders first. A file that cannot be opened is left unwritten without
    // any report.
    static void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }

private:
    QTemporaryDir m_dir;
    QString m_oldCwd;
    QScopedPointer<TelbusDataModel> m_data;
    QScopedPointer<TreeModel> m_tree;
};
