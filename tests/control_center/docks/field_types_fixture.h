/*
 * Writes a device description with two packets into the fixture's working directory and loads it
 * under address 0x2A through the base fixture's map. The command packet (id 0x30) has one field of
 * each type the field editors handle, and the datain packet (id 0x31) has a single 16-bit uint.
 * Tests reach each packet's tree node by that address and packet id. They pick a command field by
 * FieldId, which follows the order of the Field elements.
 */
#pragma once

// One device with a command packet holding a field of every type and a received packet, in a
// temporary working directory, for the field editors.

#include "model_test_fixture.h"
#include "tree_item.h"

class FieldTypesFixture : public ModelTestFixture
{
public:
    // The enumerators follow the order of the Field elements in the command packet, so Int8 is
    // field 0 and Payload is field 8. Tests index editors and fieldValues by them, so a field
    // added to or moved in the XML must be matched here.
    enum FieldId
    {
        Int8 = 0,
        Uint16,
        Float32,
        ReadOnlyBit,
        Time32,
        Time64,
        Name,
        Raw,
        Payload
    };

    FieldTypesFixture()
    {
        // Offsets and lengths are in bits and follow on with no gaps, for example i8 0+8 gives u16
        // at 8, and 8+16 gives f at 24. The file field starts at 256, which is DataLen 32 bytes
        // times 8, and has length 0. The bit field is the only one with FldEdit NO, hence
        // ReadOnlyBit.
        write("resources/devices/all.xml", R"(<?xml version="1.0"?>
<Device>
  <DevModel>ALL</DevModel>
  <SchemeVersion>2</SchemeVersion>
  <Packet>
    <PacType>command</PacType><PacId>0x30</PacId><PacName>Every</PacName><PacDesc>every type</PacDesc>
    <DataLen>32</DataLen>
    <Field><FldType>int</FldType><FldOffset>0</FldOffset><FldLen>8</FldLen><FldName>i8</FldName><FldDesc>small</FldDesc><FldValue>5</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>uint</FldType><FldOffset>8</FldOffset><FldLen>16</FldLen><FldName>u16</FldName><FldValue>7</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>float</FldType><FldOffset>24</FldOffset><FldLen>32</FldLen><FldName>f</FldName><FldValue>0.5</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>bit</FldType><FldOffset>56</FldOffset><FldLen>1</FldLen><FldName>flag</FldName><FldValue>1</FldValue><FldEdit>NO</FldEdit></Field>
    <Field><FldType>time_t</FldType><FldOffset>64</FldOffset><FldLen>32</FldLen><FldName>t32</FldName><FldValue>111</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>time_t</FldType><FldOffset>96</FldOffset><FldLen>64</FldLen><FldName>t64</FldName><FldValue>1000000</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>string</FldType><FldOffset>160</FldOffset><FldLen>64</FldLen><FldName>name</FldName><FldValue>abc</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>data</FldType><FldOffset>224</FldOffset><FldLen>32</FldLen><FldName>raw</FldName><FldValue>0x01020304</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>file</FldType><FldOffset>256</FldOffset><FldLen>0</FldLen><FldName>payload</FldName><FldValue></FldValue><FldEdit>YES</FldEdit></Field>
  </Packet>
  <Packet>
    <PacType>datain</PacType><PacId>0x31</PacId><PacName>Reply</PacName><PacDesc>a reply</PacDesc>
    <DataLen>2</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>16</FldLen><FldName>code</FldName><FldValue>3</FldValue><FldEdit>YES</FldEdit></Field>
  </Packet>
</Device>
)");
        // The address 0x2A given here is the one leaf() and replyLeaf() pass to findPacketItem.
        loadMap({{"ALL", "all", 0x2A}});
    }

    // The tree node of the command packet (id 0x30) of the device at 0x2A.
    TreeItem *leaf() const { return tree()->findPacketItem(0x2A, 0x30); }
    // The tree node of the datain packet (id 0x31), which received replies are matched to.
    TreeItem *replyLeaf() const { return tree()->findPacketItem(0x2A, 0x31); }
    static bool write(const QString &path, const QByteArray &content) { return writeFile(path, content); }
};
