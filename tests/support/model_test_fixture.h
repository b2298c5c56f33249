#pragma once

#include "telbus_data_model.h"
#include "tree_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedPointer>
#include <QTemporaryDir>

#include <initializer_list>

// A temporary working directory for one test function, optionally with the sample resources/
// tree of the source folder copied in, or with device descriptions and a map of the test's own
// loaded into the models.
class ModelTestFixture
{
public:
    // A device of a test map: its model, name and address.
    struct MapDevice
    {
        const char *model;
        const char *name;
        quint16 address;
    };

    ModelTestFixture() : oldCwd(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~ModelTestFixture()
    {
        m_tree.reset();
        m_data.reset();
        QDir::setCurrent(oldCwd);
    }
    ModelTestFixture(const ModelTestFixture &) = delete;
    ModelTestFixture &operator=(const ModelTestFixture &) = delete;

    bool copySample()
    {
        const QString src = QStringLiteral(ZELMONT_SOURCE_DIR "/resources/");
        for (const QString &sub : {QStringLiteral("devices"), QStringLiteral("maps")}) {
            QDir().mkpath(QStringLiteral("resources/") + sub);
            const QDir from(src + sub);
            for (const QString &name : from.entryList(QDir::Files))
                if (!QFile::copy(from.filePath(name), QStringLiteral("resources/%1/%2").arg(sub, name)))
                    return false;
        }
        return true;
    }

    static bool writeFile(const QString &path, const QByteArray &contents)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(contents) == contents.size();
    }
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // A map of one system and one module holding `devices`, under a ground station at 0x01.
    static QByteArray mapXml(std::initializer_list<MapDevice> devices)
    {
        QByteArray x = "<?xml version=\"1.0\"?>\n<Orbitak>\n"
                       "  <OrbitakName>Sat</OrbitakName><OrbitakDesc>test</OrbitakDesc>"
                       "<CenterAddr>0x01</CenterAddr>\n"
                       "  <System><SysName>Sys</SysName><SysDesc>s</SysDesc>\n"
                       "    <Module><ModName>Mod</ModName><ModDesc>m</ModDesc>\n";
        for (const MapDevice &d : devices)
            x += QByteArray("      <Device><DevModel>") + d.model + "</DevModel><DevName>" + d.name +
                 "</DevName><DevDesc>d</DevDesc><DevAddress>0x" +
                 QByteArray::number(d.address, 16).toUpper() + "</DevAddress></Device>\n";
        return x + "    </Module>\n  </System>\n</Orbitak>\n";
    }
    // Writes resources/maps/map.xml with `devices` and loads it over every description of
    // resources/devices/.
    void loadMap(std::initializer_list<MapDevice> devices)
    {
        writeFile(QStringLiteral("resources/maps/map.xml"), mapXml(devices));
        m_data.reset(new TelbusDataModel);
        m_data->loadAllDevices();
        m_tree.reset(new TreeModel(m_data.data(), QStringList{QStringLiteral("resources/maps/map.xml")}));
    }
    TreeModel *tree() const { return m_tree.data(); }
    TelbusDataModel *data() const { return m_data.data(); }

    QTemporaryDir dir;
    QString oldCwd;

private:
    QScopedPointer<TelbusDataModel> m_data;
    QScopedPointer<TreeModel> m_tree;
};
