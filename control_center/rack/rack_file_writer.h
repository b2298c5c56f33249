#pragma once

#include <QString>

class InstrumentRackDockWidget;
class QXmlStreamWriter;
class ZmtCustomPlot;

// Writes a rack as an "*.zir" XML file: its name, plots with their graph bindings, command
// buttons with their command lines, field watches and gadget views. The file is replaced whole
// or not at all.
class RackFileWriter
{
public:
    explicit RackFileWriter(const InstrumentRackDockWidget &rack) : mRack(rack) {}
    // False, with a critical message, when the file could not be written.
    bool write(const QString &path) const;

private:
    void writeRack(QXmlStreamWriter &xml) const;
    void writePlot(QXmlStreamWriter &xml, const ZmtCustomPlot *plot) const;

    const InstrumentRackDockWidget &mRack;
};
