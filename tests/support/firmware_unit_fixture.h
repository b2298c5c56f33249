#pragma once

// A unit with a memory map for the firmware manager's tests, in a temporary working directory:
// erase 0xAB00, 64-byte write 0xAB02, block write 0xAB04 (address, size, file), boot 0xAAFF,
// update 0xAB10 (address, size, checksum), acknowledgement 0xAA03, a block write 0xAB05 with three
// number fields before its file field (any of them can be chosen as address); two memory blocks and one
// memory access description. The map puts the unit at 0x1F and a device of a model without
// memory descriptions at 0x1E, under a ground station at 0x01.

#include "model_test_fixture.h"
#include "tree_item.h"

class FirmwareUnitFixture : public ModelTestFixture
{
public:
    static constexpr quint16 Center = 0x01;
    static constexpr quint16 Unit = 0x1F;
    static constexpr quint16 Bare = 0x1E;
    static constexpr quint16 WriteCmd = 0xAB04;
    static constexpr quint16 UpdateCmd = 0xAB10;
    static constexpr quint16 WideWriteCmd = 0xAB05;
    static constexpr quint32 AppAddress = 0x08004000;
    static constexpr quint32 AppSize = 0x80000;

    FirmwareUnitFixture()
    {
        write("resources/devices/fwu.xml", deviceXml());
        write("resources/devices/bare.xml", R"(<?xml version="1.0"?>
<Device><DevModel>BARE</DevModel>
  <Packet><PacType>command</PacType><PacId>0x10</PacId><PacName>Ping</PacName><PacDesc>p</PacDesc><DataLen>0</DataLen></Packet>
</Device>
)");
        loadMap({{"FWU", "unit", Unit}, {"BARE", "bare", Bare}});
    }

    // The map node of a device (address 0x1F or 0x1E).
    TreeItem *deviceNode(quint16 address) const
    {
        TreeItem *leaf = tree()->findPacketItem(address, address == Unit ? 0xAB00 : 0x10);
        return leaf ? leaf->parentItem() : nullptr;
    }

    static bool write(const QString &path, const QByteArray &content) { return writeFile(path, content); }

    // Deterministic bytes of a test image.
    static QByteArray image(int size, int seed = 1)
    {
        QByteArray b(size, Qt::Uninitialized);
        quint32 x = quint32(seed) * 2654435761u + 1;
        for (int i = 0; i < size; ++i) {
            x = x * 1103515245u + 12345u;
            b[i] = char(x >> 16);
        }
        return b;
    }

private:
    static QByteArray field(const char *type, const char *name, int offset, int len)
    {
        return QByteArray("<Field><FldType>") + type + "</FldType><FldName>" + name + "</FldName><FldDesc>" +
               name + "</FldDesc><FldOffset>" + QByteArray::number(offset) + "</FldOffset><FldLen>" +
               QByteArray::number(len) +
               "</FldLen><FldByteOrder>LE</FldByteOrder><FldEdit>YES</FldEdit>"
               "<FldValue>0</FldValue></Field>";
    }
    static QByteArray packet(const char *type, const char *id, const char *name, int len,
                             const QByteArray &fields)
    {
        return QByteArray("<Packet><PacType>") + type + "</PacType><PacId>" + id + "</PacId><PacName>" +
               name + "</PacName><PacDesc>" + name + "</PacDesc><DataLen>" + QByteArray::number(len) +
               "</DataLen>" + fields + "</Packet>\n";
    }
    static QByteArray deviceXml()
    {
        QByteArray x = "<?xml version=\"1.0\"?>\n<Device><DevModel>FWU</DevModel>\n";
        x += packet("command", "0xAB00", "Erase", 8,
                    field("uint", "EraseAddr", 0, 32) + field("uint", "EraseSize", 32, 32));
        x += packet("command", "0xAB02", "Write64", 68,
                    field("uint", "Addr64", 0, 32) + field("data", "Data64", 32, 512));
        x += packet("command", "0xAB04", "WriteBlock", 8,
                    field("uint", "Addr", 0, 32) + field("uint", "Size", 32, 32) +
                        field("file", "Data", 64, 0));
        x += packet("command", "0xAB05", "WriteWide", 12,
                    field("uint", "W0", 0, 32) + field("uint", "W1", 32, 32) + field("uint", "W2", 64, 32) +
                        field("file", "WData", 96, 0));
        x += packet("command", "0xAAFF", "Boot", 0, QByteArray());
        x += packet("command", "0xAB10", "Update", 12,
                    field("uint", "FwAddr", 0, 32) + field("uint", "FwSize", 32, 32) +
                        field("uint", "FwCrc", 64, 32));
        x += packet("command", "0xAB11", "Short", 4, field("uint", "Only", 0, 32));
        x += packet("datain", "0xAA03", "Ack", 4, field("uint", "Value", 0, 32));
        x += "<MemoryBlock><MemName>Boot</MemName><MemDesc>b</MemDesc><MemAddr>0x08000000</MemAddr>"
             "<MemSize>0x4000</MemSize></MemoryBlock>\n";
        x += "<MemoryBlock><MemName>App</MemName><MemDesc>a</MemDesc><MemAddr>0x08004000</MemAddr>"
             "<MemSize>0x80000</MemSize></MemoryBlock>\n";
        x += "<MemoryAccess><WriteMemCmd>0xAB04</WriteMemCmd><WriteMemAddrFld>Addr</WriteMemAddrFld>"
             "<WriteMemSizeFld>Size</WriteMemSizeFld><WriteMemDataFld>Data</WriteMemDataFld>"
             "<WriteMemBlockSz>1024</WriteMemBlockSz><WriteMemPause>200</WriteMemPause>"
             "<FWUpdateCmd>0xAB10</FWUpdateCmd><FWUpdAddrFld>FwAddr</FWUpdAddrFld><FWUpdSizeFld>FwSize</"
             "FWUpdSizeFld>"
             "<FWUpdCrc32Fld>FwCrc</FWUpdCrc32Fld><DefaultWriteMem>App</DefaultWriteMem></MemoryAccess>\n";
        x += "</Device>\n";
        return x;
    }
};
