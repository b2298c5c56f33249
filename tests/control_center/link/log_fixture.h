#pragma once

// A working directory with two small device models and a map, for the message log tests: PWR at
// 0x2A (command 0x10 and telemetry 0x11, fields V and I) and a model named "../evil" at 0x2B
// whose packet 0x20 holds one 8-byte string.

#include "telbus_data_model.h"
#include "tree_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedPointer>
#include <QTemporaryDir>

class LogFixture
{
public:
    LogFixture()
    {
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        write("resources/devices/pwr.xml", R"(<?xml version="1.0"?>
<Device>
  <DevModel>PWR</DevModel>
  <Packet>
    <PacType>command</PacType><PacId>0x10</PacId><PacName>Set</PacName><PacDesc>set</PacDesc>
    <DataLen>4</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>16</FldLen><FldName>V</FldName><FldValue>0</FldValue></Field>
    <Field><FldType>uint</FldType><FldOffset>16</FldOffset><FldLen>16</FldLen><FldName>I</FldName><FldValue>0</FldValue></Field>
  </Packet>
  <Packet>
    <PacType>datain</PacType><PacId>0x11</PacId><PacName>State</PacName><PacDesc>state</PacDesc>
    <DataLen>4</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>16</FldLen><FldName>V</FldName><FldValue>0</FldValue></Field>
    <Field><FldType>uint</FldType><FldOffset>16</FldOffset><FldLen>16</FldLen><FldName>I</FldName><FldValue>0</FldValue></Field>
  </Packet>
</Device>
)");
        write("resources/devices/evil.xml", R"(<?xml version="1.0"?>
<Device>
  <DevModel>../evil</DevModel>
  <Packet>
    <PacType>datain</PacType><PacId>0x20</PacId><PacName>Text</PacName><PacDesc>text</PacDesc>
    <DataLen>8</DataLen>
    <Field><FldType>string</FldType><FldOffset>0</FldOffset><FldLen>64</FldLen><FldName>t;x</FldName><FldValue></FldValue></Field>
  </Packet>
</Device>
)");
        write("resources/maps/map.xml", R"(<?xml version="1.0"?>
<Orbitak>
  <OrbitakName>Sat</OrbitakName><OrbitakDesc>test</OrbitakDesc><CenterAddr>0x01</CenterAddr>
  <System><SysName>Sys</SysName><SysDesc>s</SysDesc>
    <Module><ModName>Mod</ModName><ModDesc>m</ModDesc>
      <Device><DevModel>PWR</DevModel><DevName>pwr</DevName><DevDesc>d</DevDesc><DevAddress>0x2A</DevAddress></Device>
      <Device><DevModel>../evil</DevModel><DevName>evil</DevName><DevDesc>d</DevDesc><DevAddress>0x2B</DevAddress></Device>
    </Module>
  </System>
</Orbitak>
)");
        m_data.reset(new TelbusDataModel);
        m_data->loadAllDevices();
        m_tree.reset(
            new TreeModel(m_data.data(), QStringList{QStringLiteral("resources/maps/map.xml")}, nullptr));
    }
    ~LogFixture() { QDir::setCurrent(m_oldCwd); }

    TreeModel *tree() const { return m_tree.data(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    static void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_oldCwd;
    QScopedPointer<TelbusDataModel> m_data;
    QScopedPointer<TreeModel> m_tree;
};
