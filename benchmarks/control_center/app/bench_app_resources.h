#pragma once

// The working directory of the application benchmark: the repository's sample resources, a device
// description of 1,000 packets of 20 fields added to the map, and rack files in the rack folder.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace bench_app {

constexpr quint32 BenchAddress = 0x30;  // the generated device on the map
constexpr quint32 CenterAddress = 0x01; // the sample map's centre
constexpr int Packets = 1000;
constexpr int FieldsPerPacket = 20;
constexpr quint32 FirstPacketId = 0x1000; // even ids: commands, odd ids: received packets
constexpr int FedPackets = 4;             // the received packets the throughput run sends
constexpr int DataBytes = FieldsPerPacket * 2;

// The id of the k-th received (DATAIN) packet.
inline quint32 receivedPacketId(int k)
{
    return FirstPacketId + 1 + 2 * quint32(k);
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Copies the sample resources folder into the current directory.
inline bool copySampleResources(const QString &from)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    int copied = 0;
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QStringLiteral("resources/") + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        if (!QFile::copy(source, target))
            return false;
        ++copied;
    }
    return copied > 0;
}

// One device description of 1,000 packets of 20 16-bit fields each.
inline QByteArray deviceDescription()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Device><DevModel>BENCH-1</DevModel>"
                     "<SchemeVersion>1</SchemeVersion>\n";
    for (int p = 0; p < Packets; ++p) {
        xml += "<Packet><PacType>" + QByteArray(p % 2 ? "datain" : "command") + "</PacType><PacId>0x" +
               QByteArray::number(FirstPacketId + quint32(p), 16) + "</PacId><PacName>P" +
               QByteArray::number(p) + "</PacName><PacDesc>generated</PacDesc><DataLen>" +
               QByteArray::number(DataBytes) + "</DataLen>\n";
        for (int f = 0; f < FieldsPerPacket; ++f)
            xml += "<Field><FldType>" + QByteArray(f % 2 ? "int" : "uint") + "</FldType><FldName>F" +
                   QByteArray::number(f) + "</FldName><FldDesc>field</FldDesc><FldOffset>" +
                   QByteArray::number(f * 16) + "</FldOffset><FldLen>16</FldLen><FldByteOrder>LE" +
                   "</FldByteOrder><FldEdit>YES</FldEdit><FldValue>0</FldValue></Field>\n";
        xml += "</Packet>\n";
    }
    return xml + "</Device>\n";
}

// The sample map with the generated device added to its first module.
inline bool addDeviceToMap(const QString &mapPath)
{
    QFile f(mapPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray map = f.readAll();
    f.close();
    const int at = map.indexOf("</Module>");
    if (at < 0)
        return false;
    map.insert(at, "<Device><DevModel>BENCH-1</DevModel><DevName>Bench</DevName><DevDesc>generated</DevDesc>"
                   "<DevAddress>0x" +
                       QByteArray::number(BenchAddress, 16) + "</DevAddress></Device>\n");
    return writeFile(mapPath, map);
}

// A rack of 4 plots; plot k draws fields 0..3 of received packet firstPacket + k.
inline QByteArray rackFile(const QString &name, int firstPacket)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InstrumentRack><RackName>" +
                     name.toUtf8() + "</RackName>\n";
    for (int k = 0; k < 4; ++k) {
        const quint32 id = receivedPacketId((firstPacket + k) % (Packets / 2));
        xml += "<CustomPlot><Title>plot " + QByteArray::number(k) +
               "</Title><Legend>1</Legend><YMin>-40000</YMin><YMax>70000</YMax>"
               "<MaxPoints>20000</MaxPoints><MaxVisible>500</MaxVisible>\n";
        for (int f = 0; f < 4; ++f)
            xml += "<CPGraph><CPGDevAddr>" + QByteArray::number(BenchAddress) + "</CPGDevAddr><CPGMsgId>" +
                   QByteArray::number(id) + "</CPGMsgId><CPGFieldRecId>" + QByteArray::number(f) +
                   "</CPGFieldRecId></CPGraph>\n";
        xml += "</CustomPlot>\n";
    }
    return xml + "</InstrumentRack>\n";
}

// The whole working directory in the current directory; racks rack files (the first one bound to
// the packets the throughput run sends). False with a message when something could not be written.
inline bool writeWorkingDirectory(const QString &sampleResources, int racks, QString *error)
{
    if (!copySampleResources(sampleResources)) {
        *error = QStringLiteral("cannot copy the sample resources from ") + sampleResources;
        return false;
    }
    if (!writeFile(QStringLiteral("resources/devices/bench.xml"), deviceDescription()) ||
        !addDeviceToMap(QStringLiteral("resources/maps/map.xml"))) {
        *error = QStringLiteral("cannot write the generated device or map");
        return false;
    }
    for (int r = 0; r < racks; ++r) {
        const QString name = QStringLiteral("rack_%1").arg(r, 2, 10, QLatin1Char('0'));
        if (!writeFile(QStringLiteral("resources/racks/%1.zir").arg(name), rackFile(name, r * 4))) {
            *error = QStringLiteral("cannot write the rack files");
            return false;
        }
    }
    return true;
}

} // namespace bench_app
