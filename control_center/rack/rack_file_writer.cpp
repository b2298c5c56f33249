/*
 * Turns a rack's current contents into XML. write() opens a QSaveFile and hands the stream to
 * writeRack(), which writes the rack name, then each plot through writePlot(), then the command
 * buttons, the field watches and the gadget views, in that order. write() commits only when the
 * stream reported no error. Nothing is kept between calls: every value is read from the rack at
 * the moment of writing.
 */
#include "rack_file_writer.h"

#include "instrument_rack_dock_widget.h"
#include "outside_text.h"
#include "rack_number_text.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "zmt_command_button.h"
#include "zmt_custom_plot.h"
#include "zmt_field_view.h"

#include <QDebug>
#include <QSaveFile>
#include <QXmlStreamWriter>

bool RackFileWriter::write(const QString &path) const
{
    // QSaveFile writes to a temporary file and replaces path only on commit(), so a failure part
    // way through leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << QStringLiteral("Can't create file %1").arg(OutsideText::escaped(path));
        return false;
    }
    QXmlStreamWriter xml(&file);
    writeRack(xml);
    // On a stream error commit() is never called, and the uncommitted QSaveFile is discarded when
    // it goes out of scope.
    if (xml.hasError() || !file.commit()) {
        qCritical().noquote() << QStringLiteral("Can't create file %1").arg(OutsideText::escaped(path));
        return false;
    }
    return true;
}

void RackFileWriter::writeRack(QXmlStreamWriter &xml) const
{
    // Indentation only makes the file readable to a person; it carries no data.
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("InstrumentRack"));
    xml.writeTextElement(QStringLiteral("RackName"), mRack.objectName());
    // Elements follow a fixed order: all plots, then all buttons, then watches, then gadgets.
    for (const ZmtCustomPlot *plot : mRack.plots())
        writePlot(xml, plot);
    for (const ZmtCommandButton *button : mRack.commandButtons()) {
        xml.writeStartElement(QStringLiteral("CommandButton"));
        xml.writeTextElement(QStringLiteral("Title"), button->objectName());
        xml.writeTextElement(QStringLiteral("Description"), button->description());
        // One CommandPacket element per command, in the order the button holds them.
        for (const auto &cmd : button->commands())
            xml.writeTextElement(QStringLiteral("CommandPacket"), cmd->messageText());
        xml.writeEndElement();
    }
    for (const ZmtFieldView *watch : mRack.fieldWatches()) {
        xml.writeStartElement(QStringLiteral("FieldView"));
        // A watch is stored as device address, packet id and field id, not as a tree item. leaf()
        // and its packet are dereferenced without a check, so every watch must have both.
        xml.writeTextElement(QStringLiteral("FVDevAddress"),
                             QString::number(watch->leaf()->device.DevAddress));
        xml.writeTextElement(QStringLiteral("FVMsgId"), QString::number(watch->leaf()->packet->PacId));
        xml.writeTextElement(QStringLiteral("FVFieldId"), QString::number(watch->fieldId()));
        xml.writeEndElement();
    }
    for (const auto &gadget : mRack.gadgetViews()) {
        xml.writeStartElement(QStringLiteral("Gadget"));
        // Only the class name (gadget.first) is written; no other state of the gadget goes into
        // the file.
        xml.writeTextElement(QStringLiteral("ClassName"), gadget.first);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
}

void RackFileWriter::writePlot(QXmlStreamWriter &xml, const ZmtCustomPlot *plot) const
{
    const CustomPlotSettings &s = plot->settings();
    xml.writeStartElement(QStringLiteral("CustomPlot"));
    xml.writeTextElement(QStringLiteral("Title"), s.title);
    // The legend flag is stored as the text "1" or "0".
    xml.writeTextElement(QStringLiteral("Legend"), s.legend ? QStringLiteral("1") : QStringLiteral("0"));
    xml.writeTextElement(QStringLiteral("XName"), s.xName);
    xml.writeTextElement(QStringLiteral("XMin"), QString::number(s.xMin));
    xml.writeTextElement(QStringLiteral("XMax"), QString::number(s.xMax));
    xml.writeTextElement(QStringLiteral("YName"), s.yName);
    xml.writeTextElement(QStringLiteral("YMin"), QString::number(s.yMin));
    xml.writeTextElement(QStringLiteral("YMax"), QString::number(s.yMax));
    // Counts go through countText so that large values keep every digit. For example, 1e7 is
    // written "10000000" rather than "1e+07", and a count that is negative, zero or not finite is
    // written "0".
    xml.writeTextElement(QStringLiteral("MaxPoints"), RackNumberText::countText(s.maxPoints));
    xml.writeTextElement(QStringLiteral("MaxVisible"), RackNumberText::countText(s.maxVisible));
    for (int i = 0; i < plot->graphCount(); ++i) {
        GraphKey key;
        // A graph with no key in the rack's binding is left out, so the file lists only graphs
        // that can be named by address, message and field.
        if (!mRack.binding().keyOf(plot->graph(i), &key))
            continue;
        xml.writeStartElement(QStringLiteral("CPGraph"));
        xml.writeTextElement(QStringLiteral("CPGDevAddr"), QString::number(key.devAddress));
        xml.writeTextElement(QStringLiteral("CPGMsgId"), QString::number(key.msgId));
        xml.writeTextElement(QStringLiteral("CPGFieldRecId"), QString::number(key.fieldId));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}
