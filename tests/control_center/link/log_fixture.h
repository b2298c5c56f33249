#pragma once

// A working directory with two small device models and a map, for the message log tests: PWR at
// 0x2A (command 0x10 and telemetry 0x11, fields V and I) and a model named "../evil" at 0x2B
// whose packet 0x20 holds one 8-byte string.

#include "log_importer.h"
#include "model_test_fixture.h"

#include <QSignalSpy>

#include <functional>

class LogFixture : public ModelTestFixture
{
public:
    LogFixture()
    {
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
        loadMap({{"PWR", "pwr", 0x2A}, {"../evil", "evil", 0x2B}});
    }

    static void write(const QString &path, const QByteArray &content) { writeFile(path, content); }
    static QByteArray read(const QString &path) { return readFile(path); }
};

// Starts an import and runs the event loop until it ends: the messages it handed over, -1 when
// it did not end within `limitMs`.
inline int imported(LogImporter &importer, const std::function<void()> &start, int limitMs = 10000)
{
    QSignalSpy done(&importer, &LogImporter::importFinished);
    start();
    if (done.isEmpty() && !done.wait(limitMs))
        return -1;
    return done.first().first().toInt();
}
