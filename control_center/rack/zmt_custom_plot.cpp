/*
 * Builds a rack plot on QCustomPlot and drives it from user actions. The constructor sets up the
 * axes with shared tickers, the title row and the legend, then wires library signals to the
 * handlers here; updateLayout and fitTicks keep the tickers matched to the axis sizes. A graph's
 * host binding and tracer (kept in mTracers, one per graph) are dropped together with the graph or
 * its data. Resizes of a hidden plot only mark it stale for showEvent, and export, renaming and
 * the data depth go through the host's dialogs.
 */
#include "zmt_custom_plot.h"

#include "completed_save_name.h"
#include "file_ending.h"
#include "operator_dialogs.h"
#include "outside_text.h"
#include "plot_host.h"
#include "rack_number_text.h"
#include "zmt_graph.h"
#include "zmt_msec_ticker.h"

#include <QDebug>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTextStream>

ZmtCustomPlot::ZmtCustomPlot(const CustomPlotSettings &settings, PlotHost *host, QWidget *parent)
    : QCustomPlot(parent), mHost(host), mSettings(settings)
{
    setObjectName(settings.title);
    setInteractions(QCP::Interactions(59)); // drag, zoom, select plottables, axes and legend
    setupAxes();
    setupTitleAndLegend();
    setNoAntialiasingOnDrag(true);
    setNotAntialiasedElements(QCP::aeAll);
    connectSignals();
    setMinimumSize(50, 50);
}

void ZmtCustomPlot::updateLayout()
{
    // The tick labels are part of the margins, so an axis's length is known only after a layout:
    // lay out, thin the ticks to the lengths found, and lay out again while that changed them.
    QCustomPlot::updateLayout();
    // At most three extra layouts, each run only when the previous fitTicks changed a ticker, so a
    // count that keeps flipping cannot loop forever.
    for (int i = 0; i < 3 && fitTicks(); ++i)
        QCustomPlot::updateLayout();
}

bool ZmtCustomPlot::fitTicks()
{
    // The casts rely on setupAxes having installed these ticker types on xAxis and yAxis.
    auto *x = static_cast<ZmtMsecTicker *>(xAxis->ticker().data());
    auto *y = static_cast<ZmtAxisTicker *>(yAxis->ticker().data());
    // Side by side, x labels need their width and a gap of two spaces; one above the other, y
    // labels need a line and half a line between them.
    const QFontMetrics xMetrics(xAxis->tickLabelFont());
    const QFontMetrics yMetrics(yAxis->tickLabelFont());
    // For example, a 300-pixel-wide axis rect and 50 pixels of label room give floor(300 / (1.5 *
    // 50)) = 4 ticks.
    const bool xChanged = x->fitTo(axisRect()->width(), x->labelWidth(xMetrics) +
                                                            2 * xMetrics.horizontalAdvance(QLatin1Char(' ')));
    // A 14-pixel line needs 21 pixels; a 200-pixel-high rect then fits floor(200 / 31.5) = 6, held
    // to the usual count of 5.
    const bool yChanged = y->fitTo(axisRect()->height(), yMetrics.height() * 3 / 2.0);
    // Both fitTo calls have already run, so neither axis is skipped when the first one reports a
    // change.
    return xChanged || yChanged;
}

ZmtCustomPlot::~ZmtCustomPlot() = default;

void ZmtCustomPlot::replotWhenVisible()
{
    if (isVisible())
        replot();
    else
        mStale = true;
}

void ZmtCustomPlot::resizeEvent(QResizeEvent *event)
{
    if (isVisible()) {
        QCustomPlot::resizeEvent(event);
        return;
    }
    // Only the viewport follows the new size; no layout or replot runs until showEvent.
    setViewport(rect());
    mStale = true;
}

void ZmtCustomPlot::showEvent(QShowEvent *event)
{
    QCustomPlot::showEvent(event);
    if (mStale) {
        mStale = false;
        // The plot is drawn now and its widget repainted through the event loop.
        replot(rpQueuedRefresh);
    }
}

void ZmtCustomPlot::setupAxes()
{
    axisRect()->setupFullAxesBox(false);
    // The axes box does not share the ticker with the top axis: give both the same one.
    QSharedPointer<ZmtMsecTicker> ticker(new ZmtMsecTicker);
    // With one ticker object, fitTicks thins the top and bottom axes at once.
    xAxis->setTicker(ticker);
    xAxis2->setTicker(ticker);
    QSharedPointer<ZmtAxisTicker> values(new ZmtAxisTicker);
    yAxis->setTicker(values);
    yAxis2->setTicker(values);
    xAxis->setRange(double(mSettings.xMin), double(mSettings.xMax));
    yAxis->setRange(double(mSettings.yMin), double(mSettings.yMax));
    xAxis->setLabel(mSettings.xName);
    yAxis->setLabel(mSettings.yName);
}

void ZmtCustomPlot::setupTitleAndLegend()
{
    // Row 0 is inserted above the axis rect so the title sits on top of the plot.
    plotLayout()->insertRow(0);
    QFont titleFont = font();
    titleFont.setPointSize(titleFont.pointSize() + 2);
    titleFont.setBold(true);
    mTitle = new QCPTextElement(this, mSettings.title, titleFont);
    plotLayout()->addElement(0, 0, mTitle);

    legend->setVisible(mSettings.legend);
    QFont legendFont = font();
    legendFont.setPointSize(10);
    legend->setFont(legendFont);
    legend->setSelectedFont(legendFont);
    // Only the legend's items can be selected; selectionChanged ties them to their graphs.
    legend->setSelectableParts(QCPLegend::spItems);
    // Inset 0 of the axis rect holds the legend; it starts top left, and moveLegend changes the
    // same inset.
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
}

void ZmtCustomPlot::connectSignals()
{
    connect(this, &QCustomPlot::selectionChangedByUser, this, &ZmtCustomPlot::selectionChanged);
    connect(this, &QCustomPlot::mousePress, this, &ZmtCustomPlot::mousePress);
    connect(this, &QCustomPlot::mouseWheel, this, &ZmtCustomPlot::mouseWheel);
    // Dragging or zooming the bottom and left axes moves the top and right ones with them.
    connect(xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), xAxis2,
            qOverload<const QCPRange &>(&QCPAxis::setRange));
    connect(yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), yAxis2,
            qOverload<const QCPRange &>(&QCPAxis::setRange));
    connect(mTitle, &QCPTextElement::doubleClicked, this, &ZmtCustomPlot::titleDoubleClick);
    // The lambdas drop the arguments the handlers here do not use.
    connect(this, &QCustomPlot::axisDoubleClick, this,
            [this](QCPAxis *axis, QCPAxis::SelectablePart part, QMouseEvent *) {
                axisLabelDoubleClick(axis, part);
            });
    connect(this, &QCustomPlot::legendDoubleClick, this,
            [this](QCPLegend *l, QCPAbstractLegendItem *item, QMouseEvent *) { legendDoubleClick(l, item); });
    connect(this, &QCustomPlot::plottableClick, this,
            [this](QCPAbstractPlottable *p, int, QMouseEvent *) { graphClicked(p); });
}

ZmtGraph *ZmtCustomPlot::addZmtGraph()
{
    auto *g = new ZmtGraph(xAxis, yAxis);
    // The plot's present depth applies at once; applyMaxSize changes it on every graph later.
    g->setMaxDataSize(mSettings.maxPoints);
    return g;
}

ZmtGraph *ZmtCustomPlot::zmtGraph(int index) const
{
    // Null when the graph at index is not a ZmtGraph or there is none; applyMaxSize skips those.
    return qobject_cast<ZmtGraph *>(graph(index));
}

QMenu *ZmtCustomPlot::buildContextMenu()
{
    auto *menu = new QMenu(this);
    // The popup deletes itself when closed, so each request builds a fresh menu without piling
    // them up under the plot.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QMenu *legendMenu = menu->addMenu(tr("Legend"));
    // Only the opposite of the legend's present state is offered.
    if (legend->visible())
        legendMenu->addAction(tr("Hide"), this, &ZmtCustomPlot::slotHideLegend);
    else
        legendMenu->addAction(tr("Show"), this, &ZmtCustomPlot::slotShowLegend);
    const QList<QPair<QString, int>> places{
        {tr("Move to top left"), int(Qt::AlignTop | Qt::AlignLeft)},
        {tr("Move to top center"), int(Qt::AlignTop | Qt::AlignHCenter)},
        {tr("Move to top right"), int(Qt::AlignTop | Qt::AlignRight)},
        {tr("Move to bottom right"), int(Qt::AlignBottom | Qt::AlignRight)},
        {tr("Move to bottom left"), int(Qt::AlignBottom | Qt::AlignLeft)}};
    // Each place's alignment rides in its action's data for moveLegend to read back.
    for (const auto &place : places)
        legendMenu->addAction(place.first, this, &ZmtCustomPlot::moveLegend)->setData(place.second);
    menu->addAction(tr("Save plot..."), this, &ZmtCustomPlot::savePlotToFile);
    menu->addAction(tr("Save plot data..."), this, &ZmtCustomPlot::savePlotToCSV);
    menu->addAction(tr("Refresh plot"), this, &ZmtCustomPlot::slotReplot);
    menu->addAction(tr("Clear data"), this, &ZmtCustomPlot::slotResetPlotData);
    menu->addAction(tr("Change data depth"), this, &ZmtCustomPlot::slotSetMaxSize);
    // Removal entries appear only when there is something to remove.
    if (!selectedGraphs().isEmpty())
        menu->addAction(tr("Remove selected graph"), this, &ZmtCustomPlot::removeSelectedGraph);
    if (graphCount() > 0)
        menu->addAction(tr("Remove all graphs"), this, &ZmtCustomPlot::removeAllGraphs);
    return menu;
}

QString ZmtCustomPlot::pictureFileName(const QString &name)
{
    static const QStringList known{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("pdf"),
                                   QStringLiteral("bmp")};
    const QString suffix = QFileInfo(name).suffix().toLower();
    // "a.PDF" stays as it is, "a.txt" becomes "a.txt.png" and "a" becomes "a.png".
    return known.contains(suffix) ? name : name + QStringLiteral(".png");
}

bool ZmtCustomPlot::exportPicture(const QString &name)
{
    const QString file = pictureFileName(name);
    const QString suffix = QFileInfo(file).suffix().toLower();
    // Width and height of 0 take the plot's on-screen size; -1 leaves the quality at the format's
    // default.
    if (suffix == QLatin1String("jpg"))
        return saveJpg(file, 0, 0, 1.0, -1);
    if (suffix == QLatin1String("pdf"))
        return savePdf(file, 0, 0, QCP::epAllowCosmetic, QString(), QString());
    if (suffix == QLatin1String("bmp"))
        return saveBmp(file, 0, 0, 1.0);
    return savePng(file, 0, 0, 1.0, -1);
}

void ZmtCustomPlot::savePlotToFile()
{
    const QString title = tr("Choose a filename to save plot");
    OperatorDialogs *dialogs = mHost->dialogs();
    const QString chosen = dialogs->saveFileName(
        title, objectName(), QStringLiteral("PNG(*.png);;JPG(*.jpg);;PDF(*.pdf);;BMP(*.bmp);;All Files(*)"));
    // An empty result ends the save without writing anything.
    const QString name = CompletedSaveName::confirmed(
        *dialogs, title, chosen, pictureFileName(chosen),
        {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".pdf"), QStringLiteral(".bmp")});
    if (name.isEmpty())
        return;
    // A failed picture is reported in a dialog, unlike a failed CSV export.
    if (!exportPicture(name))
        dialogs->critical(tr("Save plot"), tr("The plot could not be saved as %1").arg(name));
}

bool ZmtCustomPlot::writeCsv(QIODevice &out, const QDateTime &nowUtc) const
{
    QTextStream s(&out);
    s.setCodec("UTF-8");
    // The time format ends in a line break, and the extra '\n' adds the empty line after the
    // header.
    s << QStringLiteral("Plot %1 data from rack %2 ").arg(objectName(), mHost->rackName())
      << nowUtc.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss\n")) << '\n';
    for (int i = 0; i < graphCount(); ++i) {
        const QCPGraph *g = graph(i);
        s << xAxis->label() << " - " << g->name() << ';' << yAxis->label() << " - " << g->name() << '\n';
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
            // Keys are milliseconds since the epoch, written as local date and time with
            // milliseconds.
            const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(it->key)).toLocalTime();
            // Shortest exact text: a counter of 1234567 stays 1234567 in the export.
            s << t.toString(QStringLiteral("yy-MM-dd hh:mm:ss:zzz")) << ';'
              << QString::number(it->value, 'g', QLocale::FloatingPointShortest) << '\n';
        }
    }
    s.flush();
    // Write errors of the device show up in the stream status checked here.
    return s.status() == QTextStream::Ok;
}

void ZmtCustomPlot::savePlotToCSV()
{
    const QString title = tr("Choose a filename to save plot");
    const QString ending = QStringLiteral(".csv");
    OperatorDialogs *dialogs = mHost->dialogs();
    const QString chosen = dialogs->saveFileName(title, objectName(), QStringLiteral("CSV(*.csv)"));
    const QString name =
        CompletedSaveName::confirmed(*dialogs, title, chosen, FileEnding::ensure(chosen, ending), {ending});
    if (name.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile file(name);
    // Short-circuit order: nothing is committed unless the file opened and every line was written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
        !writeCsv(file, QDateTime::currentDateTimeUtc()) || !file.commit()) {
        // Reported in the message window only, without a dialog.
        qCritical().noquote()
            << QStringLiteral("Plot data file creation failed: %1").arg(OutsideText::escaped(name));
    }
}

ZmtGraph *ZmtCustomPlot::addRandomGraph()
{
    // A demonstration graph; no menu leads here.
    QRandomGenerator *random = QRandomGenerator::global();
    ZmtGraph *g = addZmtGraph();
    g->setName(QStringLiteral("New graph %1").arg(graphCount() - 1));
    const double start = xAxis->range().lower;
    const double step = xAxis->range().size() / 50;
    const double amplitude = yAxis->range().size() / 2;
    const double middle = yAxis->range().center();
    // The 50 points span the visible x range; y falls in its middle half, so a range of 0 to 100
    // gives values from 25 to under 75.
    for (int i = 0; i < 50; ++i)
        g->addData(start + i * step, middle + amplitude * (random->generateDouble() - 0.5));
    // bounded excludes its upper bound, giving one of five line styles; about half the graphs also
    // get scatter marks of size 6.
    g->setLineStyle(QCPGraph::LineStyle(random->bounded(1, 6)));
    if (random->bounded(2) == 0)
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ScatterShape(random->bounded(1, 15)), 6));
    // Colour channels run from 10 to 254 and the pen width from 1 to under 3.
    QPen pen(QColor(random->bounded(10, 255), random->bounded(10, 255), random->bounded(10, 255)));
    pen.setWidthF(1 + random->generateDouble() * 2);
    g->setPen(pen);
    replot();
    return g;
}

void ZmtCustomPlot::titleDoubleClick(QMouseEvent *)
{
    const auto text =
        mHost->dialogs()->textInput(tr("ZmtCustomPlot example"), tr("New plot title:"), mTitle->text());
    // No text means the dialog was cancelled, and the title stays.
    if (!text)
        return;
    mTitle->setText(*text);
    // Kept in the settings too, so settings() reports the new title.
    mSettings.title = *text;
    replot();
}

void ZmtCustomPlot::axisLabelDoubleClick(QCPAxis *axis, QCPAxis::SelectablePart part)
{
    // Only a double click on the label itself opens the dialog, not one on the axis line or tick
    // labels.
    if (part != QCPAxis::spAxisLabel)
        return;
    const auto text =
        mHost->dialogs()->textInput(tr("ZmtCustomPlot example"), tr("New axis label:"), axis->label());
    if (!text)
        return;
    axis->setLabel(*text);
    replot();
}

void ZmtCustomPlot::legendDoubleClick(QCPLegend *, QCPAbstractLegendItem *item)
{
    auto *plItem = qobject_cast<QCPPlottableLegendItem *>(item);
    // Only legend items that stand for a plottable can be renamed.
    if (!plItem)
        return;
    const auto text = mHost->dialogs()->textInput(tr("ZmtCustomPlot example"), tr("New graph name:"),
                                                  plItem->plottable()->name());
    if (!text)
        return;
    plItem->plottable()->setName(*text);
    replot();
}

void ZmtCustomPlot::setGraphSelected(QCPGraph *graph, bool on)
{
    // Selecting covers every data point of the graph; an empty selection clears it.
    graph->setSelection(on ? QCPDataSelection(graph->data()->dataRange()) : QCPDataSelection());
}

void ZmtCustomPlot::selectionChanged()
{
    // An axis selected by its line or tick labels, on either side, gets both parts selected on
    // both axes of its direction, so the pair acts as one.
    const auto axisParts = QCPAxis::spAxis | QCPAxis::spTickLabels;
    const QList<QPair<QCPAxis *, QCPAxis *>> pairs{{xAxis, xAxis2}, {yAxis, yAxis2}};
    for (const auto &p : pairs) {
        if (p.first->selectedParts().testFlag(QCPAxis::spAxis) ||
            p.first->selectedParts().testFlag(QCPAxis::spTickLabels) ||
            p.second->selectedParts().testFlag(QCPAxis::spAxis) ||
            p.second->selectedParts().testFlag(QCPAxis::spTickLabels)) {
            p.first->setSelectedParts(axisParts);
            p.second->setSelectedParts(axisParts);
        }
    }
    // A graph selected in the plot or through its legend item gets the other selected too, with
    // its whole data range.
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph *g = graph(i);
        QCPPlottableLegendItem *item = legend->itemWithPlottable(g);
        if (g->selected() || (item && item->selected())) {
            if (item)
                item->setSelected(true);
            setGraphSelected(g, true);
        }
    }
}

void ZmtCustomPlot::mousePress(QMouseEvent *evt)
{
    QCPAxisRect *rect = axisRect();
    // A selected axis restricts dragging to its own direction; otherwise the plot drags both ways.
    if (xAxis->selectedParts().testFlag(QCPAxis::spAxis))
        rect->setRangeDrag(xAxis->orientation());
    else if (yAxis->selectedParts().testFlag(QCPAxis::spAxis))
        rect->setRangeDrag(yAxis->orientation());
    else
        rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    const QList<QCPGraph *> selected = selectedGraphs();
    if (selected.isEmpty() || !evt)
        return;
    // The tracer goes to the first selected graph, at the key under the mouse's x position.
    placeTracer(selected.first(), xAxis->pixelToCoord(evt->pos().x()));
}

void ZmtCustomPlot::placeTracer(QCPGraph *graph, double key)
{
    // One tracer per graph, made on first use and moved after that.
    QCPItemTracer *tracer = mTracers.value(graph, nullptr);
    if (!tracer) {
        tracer = new QCPItemTracer(this);
        tracer->setObjectName(graph->objectName() + QStringLiteral("tr"));
        mTracers.insert(graph, tracer);
    }
    tracer->setGraph(graph);
    tracer->setGraphKey(key);
    // Without interpolation the tracer sits on the data point nearest the key, not between points.
    tracer->setInterpolating(false);
    tracer->setStyle(QCPItemTracer::tsCircle);
    tracer->setPen(QPen(Qt::red));
    tracer->setBrush(Qt::red);
    tracer->setSize(7);
    // Positions are computed now so the readout shows the point just placed.
    tracer->updatePosition();
    mHost->showStatus(pointReadout(graph, tracer));
}

QString ZmtCustomPlot::pointReadout(QCPGraph *graph, QCPItemTracer *tracer) const
{
    const QPointF pos = tracer->position->coords();
    // The x coordinate is a millisecond key, shown as local time of day.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(pos.x())).toLocalTime();
    return QStringLiteral("%1: %2 = %3, %4 = %5")
        .arg(graph->name(), xAxis->label(), t.toString(QStringLiteral("hh:mm:ss.zzz")), yAxis->label(),
             QString::number(pos.y()));
}

void ZmtCustomPlot::mouseWheel()
{
    QCPAxisRect *rect = axisRect();
    // Wheel zoom follows the same axis rule as dragging in mousePress.
    if (xAxis->selectedParts().testFlag(QCPAxis::spAxis))
        rect->setRangeZoom(xAxis->orientation());
    else if (yAxis->selectedParts().testFlag(QCPAxis::spAxis))
        rect->setRangeZoom(yAxis->orientation());
    else
        rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
}

void ZmtCustomPlot::slotShowLegend()
{
    legend->setVisible(true);
}

void ZmtCustomPlot::slotHideLegend()
{
    legend->setVisible(false);
}

void ZmtCustomPlot::removeGraphTracers(QCPGraph *graph)
{
    // take returns null once the graph has no tracer, ending the loop; removeItem deletes the
    // tracer from the plot.
    while (QCPItemTracer *tracer = mTracers.take(graph))
        removeItem(tracer);
}

void ZmtCustomPlot::slotResetPlotData()
{
    for (int i = 0; i < graphCount(); ++i) {
        // The tracers go with the data, or every later click would leave another stale one.
        removeGraphTracers(graph(i));
        graph(i)->data()->clear();
    }
    // Only visible graphs count when the axes are rescaled.
    rescaleAxes(true);
    replot();
}

void ZmtCustomPlot::contextMenuRequest(QPoint pos)
{
    buildContextMenu()->popup(mapToGlobal(pos));
}

void ZmtCustomPlot::removeAllGraphs()
{
    for (int i = 0; i < graphCount(); ++i) {
        // The host is told before clearGraphs deletes the graphs.
        mHost->unbindGraph(graph(i));
        removeGraphTracers(graph(i));
    }
    clearGraphs();
    replot();
}

void ZmtCustomPlot::removeSelectedGraph()
{
    const QList<QCPGraph *> selected = selectedGraphs();
    if (selected.isEmpty())
        return;
    QCPGraph *g = selected.first();
    // Only the first selected graph goes, with its host binding and tracer.
    mHost->unbindGraph(g);
    removeGraphTracers(g);
    removeGraph(g);
    replot();
}

void ZmtCustomPlot::slotReplot()
{
    rescaleAxes(true);
    replot();
    // A full refresh also clears the new-data flag.
    mNewData = false;
}

void ZmtCustomPlot::moveLegend()
{
    // The alignment comes from the triggering action's data, set in buildContextMenu; a call from
    // anything but an action does nothing.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    bool ok = false;
    const int align = action->data().toInt(&ok);
    if (!ok)
        return;
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::Alignment(align));
    replot();
}

// Connected to plottable clicks in connectSignals; a click changes nothing here.
void ZmtCustomPlot::graphClicked(QCPAbstractPlottable *) {}

bool ZmtCustomPlot::applyMaxSize(const QString &text)
{
    // parseCount gives nothing for text that is not a count, and the depth then stays as it was.
    const auto cap = RackNumberText::parseCount(text);
    if (!cap)
        return false;
    // Stored for graphs added later and applied to each present ZmtGraph.
    mSettings.maxPoints = *cap;
    for (int i = 0; i < graphCount(); ++i)
        if (ZmtGraph *g = zmtGraph(i))
            g->setMaxDataSize(*cap);
    return true;
}

void ZmtCustomPlot::slotSetMaxSize()
{
    // The dialog opens with the present depth as its text.
    const auto text =
        mHost->dialogs()->textInput(tr("Graph data length"), tr("Maximum data size (0 for unlimited):"),
                                    RackNumberText::countText(mSettings.maxPoints));
    if (!text)
        return;
    if (!applyMaxSize(*text))
        mHost->dialogs()->warning(
            tr("Graph data length"),
            tr("\"%1\" is not a whole number of 0 or more; the data depth is unchanged.").arg(*text));
}
