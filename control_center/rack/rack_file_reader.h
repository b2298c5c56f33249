#pragma once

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
    // True when the whole file was read without a problem.
    bool read(const QString &path);
    bool readDevice(QIODevice &device, const QString &name);

private:
    void readRack();
    void readCustomPlot();
    bool readGraphBinding(GraphKey *key);
    void readCommandButton();
    void readFieldView();
    void readGadget();
    QString text();
    void skipUnknown(const QString &where);
    void fail(const QString &message);

    InstrumentRackDockWidget &mRack;
    QSharedPointer<GadgetsMaster> mGadgets;
    QXmlStreamReader mXml;
    bool mClean = true;
};
