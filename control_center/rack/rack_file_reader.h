#pragma once

#include "code_place.h"
#include "graph_key.h"

#include <QSharedPointer>
#include <QString>
#include <QXmlStreamReader>

class GadgetsMaster;
class InstrumentRackDockWidget;

// Reads an "*.zir" rack file into a rack. Every problem is reported as a critical message and
// the reading goes on with the next element; an unknown element is skipped whole.
class RackFileReader
{
public:
    RackFileReader(InstrumentRackDockWidget &rack, QSharedPointer<GadgetsMaster> gadgets)
        : mRack(rack), mGadgets(gadgets)
    {
    }
    // What one rack holds at most, counting what it held before the file: a file asking for
    // more is reported and the rest is not made (each element costs tens of kilobytes).
    static constexpr int MaxPlots = 64;
    static constexpr int MaxGraphs = 512; // over all plots of the rack
    static constexpr int MaxButtons = 256;
    static constexpr int MaxCommandsPerButton = 256;
    static constexpr int MaxWatches = 512;
    static constexpr int MaxGadgets = 64;

    // True when the whole file was read without a problem.
    bool read(const QString &path);
    bool readDevice(QIODevice &device, const QString &name);

private:
    enum Kind
    {
        Plots,
        Graphs,
        Buttons,
        Commands,
        Watches,
        Gadgets,
        KindCount
    };
    static constexpr int KindBounds[KindCount] = {MaxPlots,   MaxGraphs,  MaxButtons, MaxCommandsPerButton,
                                                  MaxWatches, MaxGadgets};
    // False (and the element counted as refused) when the rack already holds the bound of kind.
    bool roomFor(Kind kind);
    void reportRefused(const QString &name);

    void readRack();
    void readCustomPlot();
    bool readGraphBinding(GraphKey *key);
    void readCommandButton();
    void readFieldView();
    void readGadget();
    QString text();
    void skipUnknown(const QString &where);
    // A fault of the file: written whole (FileFault), under the caller's place.
    void fail(const QString &message, CodePlace place = {});

    InstrumentRackDockWidget &mRack;
    QSharedPointer<GadgetsMaster> mGadgets;
    QXmlStreamReader mXml;
    bool mClean = true;
    int mMade[KindCount] = {};
    int mRefused[KindCount] = {};
};
