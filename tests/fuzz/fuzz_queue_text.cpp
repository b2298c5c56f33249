// Queue text as a file load or a paste brings it (lines up to the first empty one), then every
// cell shown, the rows written back as text and the binary image of the schedule upload.

#include "editable_table_model.h"
#include "fuzz_support.h"
#include "model_fixture.h"
#include "telbus_table_record.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    fuzz::kept<ModelFixture>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EditableTableModel queue(fuzz::kept<ModelFixture>().tree());
    queue.insertFromClipboardText(QString::fromUtf8(fuzz::bytes(data, size)));
    for (int row = 0; row < queue.rowCount(); ++row) {
        for (int column = 0; column < queue.columnCount(); ++column) {
            const QModelIndex cell = queue.index(row, column);
            queue.data(cell, Qt::DisplayRole);
            queue.data(cell, Qt::EditRole);
            queue.data(cell, Qt::BackgroundRole);
        }
    }
    QString text;
    queue.slotSaveTableNative(text, nullptr);
    QByteArray image;
    queue.binaryQueueImage(&image);
    return 0;
}
