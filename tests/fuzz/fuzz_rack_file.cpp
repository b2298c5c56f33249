// A rack file read into a new rack, as the start-up does for every "*.zir" file.

#include "fuzz_support.h"
#include "instrument_rack_dock_widget.h"
#include "model_fixture.h"
#include "quiet_operator_dialogs.h"
#include "rack_file_reader.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    fuzz::kept<ModelFixture>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input = fuzz::bytes(data, size);
    QuietOperatorDialogs prompts;
    InstrumentRackDockWidget rack(QStringLiteral("rack"));
    rack.setTreeModel(fuzz::kept<ModelFixture>().tree());
    rack.setDialogs(&prompts);
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);
    RackFileReader(rack, {}).readDevice(buffer, QStringLiteral("fuzz.zir"));
    return 0;
}
