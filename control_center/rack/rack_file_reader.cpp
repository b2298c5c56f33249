/*
 * Reads a rack file's XML into an existing rack, building plots, graphs, command buttons, field
 * watches and gadget views through the rack's own create and connect methods. read opens the file
 * and hands it to readDevice, which walks the InstrumentRack elements with one reader method per
 * child element. roomFor checks each kind's bound before an element is built. Every fault goes
 * through fail, which reports it and clears mClean, so reading goes on but the result is false
 * once anything was dropped.
 */
#include "rack_file_reader.h"

#include "file_fault.h"
#include "instrument_rack_dock_widget.h"
#include "outside_text.h"
#include "telbus_table_record.h"
#include "zmt_command_button.h"
#include "zmt_custom_plot.h"

#include <QFile>
#include <cmath>

namespace {
// Defaults for children a plot element lacks: those of a new plot from the dialog, so a file
// without a cap never gives a graph without one.
const double kDefaultMaxPoints = 3000;
const double kDefaultMaxVisible = 500;

bool readCount(const QString &text, double *out)
{
    bool ok = false;
    // Any finite, non-negative number is accepted, fractions included. Input such as "abc", "-1"
    // or "inf" leaves *out unchanged, so the caller's default stays.
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        return false;
    *out = v;
    return true;
}
} // namespace

bool RackFileReader::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Can't open file %1").arg(OutsideText::escaped(path)));
        return false;
    }
    const bool clean = readDevice(file, path);
    // readDevice has already reported a parse error; this catches a read failure on the file that
    // did not show up as an XML error.
    if (!mXml.hasError() && file.error() != QFileDevice::NoError) {
        fail(QStringLiteral("Error: Cannot read file ") + OutsideText::escaped(path) + QStringLiteral(": ") +
             file.errorString());
        return false;
    }
    return clean;
}

bool RackFileReader::roomFor(Kind kind)
{
    // A refused element is still counted in mRefused, so reportRefused can say how many were
    // dropped; mMade never grows past the bound.
    if (mMade[kind] < KindBounds[kind]) {
        ++mMade[kind];
        return true;
    }
    ++mRefused[kind];
    return false;
}

void RackFileReader::reportRefused(const QString &name)
{
    static const char *const what[KindCount] = {"plots",   "graphs",  "command buttons",
                                                "commands of a button", "field watches", "gadgets"};
    for (int k = 0; k < KindCount; ++k)
        if (mRefused[k] > 0)
            fail(QStringLiteral("%1: %2 %3 beyond the bound of %4 not made")
                     .arg(OutsideText::escaped(name))
                     .arg(mRefused[k])
                     .arg(QLatin1String(what[k]))
                     .arg(KindBounds[k]));
}

bool RackFileReader::readDevice(QIODevice &device, const QString &name)
{
    // The bounds count what the rack already holds.
    mMade[Plots] = mRack.plots().size();
    // Graphs already in the rack's plots count as well, so the graph bound covers the whole rack,
    // not just this file.
    for (ZmtCustomPlot *plot : mRack.plots())
        mMade[Graphs] += plot->graphCount();
    mMade[Buttons] = mRack.commandButtons().size();
    mMade[Watches] = mRack.fieldWatches().size();
    mMade[Gadgets] = mRack.gadgetViews().size();
    mXml.setDevice(&device);
    bool foundRack = false;
    // Every InstrumentRack element in the document is read, not only the first one; anything
    // outside them is passed over.
    while (!mXml.atEnd()) {
        mXml.readNext();
        if (mXml.isStartElement() && mXml.name() == QLatin1String("InstrumentRack")) {
            foundRack = true;
            readRack();
        }
    }
    // Refusals are reported even when parsing failed, so the elements dropped before the error are
    // still told.
    reportRefused(name);
    if (mXml.hasError()) {
        fail(QStringLiteral("Error: Failed to parse file ") + OutsideText::escaped(name) +
             QStringLiteral(": ") + OutsideText::escaped(mXml.errorString()));
        return false;
    }
    if (!foundRack)
        fail(QStringLiteral("Error: no InstrumentRack element in file %1").arg(OutsideText::escaped(name)));
    return mClean;
}

void RackFileReader::fail(const QString &message, CodePlace place)
{
    FileFault::critical(message, place);
    mClean = false;
}

QString RackFileReader::text()
{
    // SkipChildElements returns only the element's own text, so an unexpected child inside an
    // element such as Title is passed over without a fault.
    return mXml.readElementText(QXmlStreamReader::SkipChildElements);
}

void RackFileReader::skipUnknown(const QString &where)
{
    fail(QStringLiteral("Unknown element %1 in %2 skipped")
             .arg(OutsideText::escaped(mXml.name().toString()), where));
    // After the skip the reader stands at the element's end, so the caller's readNextStartElement
    // loop goes on with the next sibling.
    mXml.skipCurrentElement();
}

void RackFileReader::readRack()
{
    while (mXml.readNextStartElement()) {
        const QStringRef name = mXml.name();
        // Plots, buttons and gadgets take their slot before their element is read, so a refused
        // plot's graphs never count. A field watch checks its bound only once its ids have parsed.
        if (name == QLatin1String("RackName"))
            mRack.setRackName(text());
        else if (name == QLatin1String("CustomPlot"))
            roomFor(Plots) ? readCustomPlot() : mXml.skipCurrentElement();
        else if (name == QLatin1String("CommandButton"))
            roomFor(Buttons) ? readCommandButton() : mXml.skipCurrentElement();
        else if (name == QLatin1String("FieldView"))
            readFieldView();
        else if (name == QLatin1String("Gadget"))
            roomFor(Gadgets) ? readGadget() : mXml.skipCurrentElement();
        else
            skipUnknown(QStringLiteral("InstrumentRack"));
    }
}

void RackFileReader::readCustomPlot()
{
    CustomPlotSettings s;
    s.legend = true;
    s.maxPoints = kDefaultMaxPoints;
    s.maxVisible = kDefaultMaxVisible;
    QList<GraphKey> keys;
    while (mXml.readNextStartElement()) {
        const QStringRef name = mXml.name();
        if (name == QLatin1String("Title")) {
            // The text is appended, so repeated Title elements join into one title.
            s.title += text();
        } else if (name == QLatin1String("Legend")) {
            s.legend = text() == QLatin1String("1");
        } else if (name == QLatin1String("XName")) {
            s.xName += text();
        } else if (name == QLatin1String("YName")) {
            s.yName += text();
        } else if (name == QLatin1String("XMin") || name == QLatin1String("XMax")) {
            text(); // a plot read from a file always starts on the current minute
        } else if (name == QLatin1String("YMin") || name == QLatin1String("YMax")) {
            // A YMin or YMax value that does not parse as a whole number reads as 0, and no fault
            // is reported.
            const bool isMin = name == QLatin1String("YMin");
            (isMin ? s.yMin : s.yMax) = text().trimmed().toLongLong();
        } else if (name == QLatin1String("MaxPoints") || name == QLatin1String("MaxVisible")) {
            const bool isMax = name == QLatin1String("MaxPoints");
            const QString t = text();
            if (!readCount(t, isMax ? &s.maxPoints : &s.maxVisible))
                fail(QStringLiteral("Invalid point count \"%1\" for pannel %2")
                         .arg(OutsideText::escaped(t), OutsideText::escaped(s.title)));
        } else if (name == QLatin1String("CPGraph")) {
            GraphKey key;
            // A key that fails to parse takes no graph slot. A key refused by the bound is dropped
            // here without a message and is counted for reportRefused.
            if (!readGraphBinding(&key))
                fail(QStringLiteral("error parsing graph settings for pannel %1")
                         .arg(OutsideText::escaped(s.title)));
            else if (roomFor(Graphs))
                keys.append(key);
        } else {
            skipUnknown(QStringLiteral("CustomPlot"));
        }
    }
    // After a parse error nothing is built, so a truncated file adds no half-read plot.
    if (mXml.hasError())
        return;
    s.xMin = QDateTime::currentMSecsSinceEpoch();
    s.xMax = s.xMin + 60000;
    ZmtCustomPlot *plot = mRack.createCustomPlot(s);
    for (const GraphKey &key : qAsConst(keys))
        if (!mRack.connectFieldToGraphByIds(plot, key)) {
            // An unresolved key gives its graph slot back. connectFieldToGraphByIds reports the
            // fault itself, so only mClean is cleared here.
            --mMade[Graphs];
            mClean = false;
        }
}

bool RackFileReader::readGraphBinding(GraphKey *key)
{
    int seen = 0;
    bool valid = true;
    while (mXml.readNextStartElement()) {
        const QStringRef name = mXml.name();
        quint32 *target = name == QLatin1String("CPGDevAddr")      ? &key->devAddress
                          : name == QLatin1String("CPGMsgId")      ? &key->msgId
                          : name == QLatin1String("CPGFieldRecId") ? &key->fieldId
                                                                   : nullptr;
        if (!target) {
            skipUnknown(QStringLiteral("CPGraph"));
            continue;
        }
        bool ok = false;
        *target = text().trimmed().toUInt(&ok);
        valid = valid && ok;
        // Bits 1, 2 and 4 stand for the address, message and field ids, so all three give 7. A
        // repeated child overwrites its value.
        seen |= target == &key->devAddress ? 1 : target == &key->msgId ? 2 : 4;
    }
    return !mXml.hasError() && valid && seen == 7;
}

void RackFileReader::readCommandButton()
{
    CommandButtonSettings settings;
    QList<QSharedPointer<TelbusTableRecord>> commands;
    // The commands bound applies to each button separately, so the count restarts for every
    // CommandButton element.
    mMade[Commands] = 0;
    while (mXml.readNextStartElement()) {
        const QStringRef name = mXml.name();
        if (name == QLatin1String("Title")) {
            settings.title += text();
        } else if (name == QLatin1String("Description")) {
            settings.description += text();
        } else if (name == QLatin1String("CommandPacket")) {
            const QString line = text();
            // The text is read first, so a refused command still leaves the reader past its
            // element.
            if (!roomFor(Commands))
                continue;
            auto rec = QSharedPointer<TelbusTableRecord>::create();
            // Without a tree model no command line can be parsed, so every command fails.
            if (mRack.treeModel() && rec->parseTextLine(line, mRack.treeModel())) {
                rec->status = TelbusTableRecord::WAITSEND;
                commands.append(rec);
            } else {
                fail(QStringLiteral("Error reading queue file at \"%1\", insertion skipped")
                         .arg(OutsideText::escaped(line)));
            }
        } else {
            skipUnknown(QStringLiteral("CommandButton"));
        }
    }
    if (mXml.hasError())
        return;
    // A button is made even when all its commands were refused or failed; it holds only the
    // commands that parsed.
    mRack.createCommandButton(settings)->setCommands(commands);
}

void RackFileReader::readFieldView()
{
    quint32 values[3] = {0, 0, 0};
    int seen = 0;
    bool valid = true;
    while (mXml.readNextStartElement()) {
        const QStringRef name = mXml.name();
        const int i = name == QLatin1String("FVDevAddress") ? 0
                      : name == QLatin1String("FVMsgId")    ? 1
                      : name == QLatin1String("FVFieldId")  ? 2
                                                            : -1;
        if (i < 0) {
            skipUnknown(QStringLiteral("FieldView"));
            continue;
        }
        bool ok = false;
        values[i] = text().trimmed().toUInt(&ok);
        valid = valid && ok;
        // This uses the same bits as readGraphBinding: bit i for index i, and 7 once all three ids
        // are given.
        seen |= 1 << i;
    }
    if (mXml.hasError())
        return;
    if (seen != 7 || !valid) {
        fail(QStringLiteral("error parsing field watch settings"));
        return;
    }
    // A watch with bad ids is reported without taking a slot.
    if (!roomFor(Watches))
        return;
    if (!mRack.addFieldWatchByIds(values[0], values[1], values[2])) {
        // A watch whose field cannot be found gives its slot back.
        --mMade[Watches];
        fail(QStringLiteral("Can't find field %1 in message %2 for device %3 for a watch.")
                 .arg(values[2])
                 .arg(values[1])
                 .arg(values[0]));
    }
}

void RackFileReader::readGadget()
{
    QString className;
    bool seen = false;
    while (mXml.readNextStartElement()) {
        if (mXml.name() == QLatin1String("ClassName")) {
            className = text();
            seen = true;
        } else {
            skipUnknown(QStringLiteral("Gadget"));
        }
    }
    if (mXml.hasError())
        return;
    // A later ClassName replaces an earlier one; only a missing ClassName is a fault.
    if (!seen) {
        fail(QStringLiteral("error parsing gadget settings"));
        return;
    }
    mRack.createGadgetView(className, mGadgets);
}
