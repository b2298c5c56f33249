// A device description file as the start-up reads it, then every packet it gave encoded from
// its default values and decoded back, and decoded from the input's own bytes.

#include "fuzz_support.h"
#include "telbus_data_model.h"
#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    fuzz::kept<QTemporaryDir>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString path = fuzz::kept<QTemporaryDir>().filePath(QStringLiteral("device.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(input);
    file.close();

    TelbusDataModel model;
    model.loadDeviceFile(path);
    for (TelbusPacketRecord *packet : model.allPackets()) {
        TelbusTableRecord record;
        record.packetDef = QSharedPointer<TelbusPacketRecord>::create(*packet);
        record.packetHeader.copyHeaderFrom(*packet);
        record.initFieldValues();
        // A file field's default text is a path the encoder would read: not the description's bytes.
        for (const TelbusFieldRecord *f : packet->fields)
            if (f->FldType == TelbusFieldRecord::FILE)
                record.fieldValues.insert(int(f->id), QByteArray());
        record.encodeFields();
        const QByteArray encoded = record.data;
        record.setData(encoded);
        record.decodeFields();
        record.setData(input.left(int(qMin<quint32>(packet->DataLen, 0xFFFF))));
        record.decodeFields();
        for (auto it = record.fieldValues.cbegin(); it != record.fieldValues.cend(); ++it)
            if (const TelbusFieldRecord *f = packet->fields.value(it.key()))
                f->valueToText(it.value());
    }
    return 0;
}
