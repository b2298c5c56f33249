// A gadget description file as the gadget registry loads it at start-up, then a record of each
// packet of the map handed to the gadgets that subscribed.

#include "fuzz_support.h"
#include "gadget_fixture.h"
#include "gadgets_master.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    fuzz::kept<GadgetFixture>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = QDir::current().filePath(QStringLiteral("fuzz.gad"));
    GadgetFixture::write(path, fuzz::bytes(data, size));
    // A map of its own per input: the registry hangs its node into the map it is given.
    QSharedPointer<TreeModel> tree(
        new TreeModel(fuzz::kept<GadgetFixture>().data(), QStringList{QStringLiteral("resources/maps/map.xml")}));
    {
        GadgetsMaster registry(tree);
        registry.fromXMLFile(path);
        registry.slotNewData(GadgetFixture::record(*tree, 7, 5, {{0, 3}, {1, -4}}));
        registry.slotNewData(GadgetFixture::record(*tree, 1, 3, {{0, 1}}));
    }
    return 0;
}
