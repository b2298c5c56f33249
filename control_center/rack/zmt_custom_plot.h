#pragma once

#include "custom_plot_settings.h"

#include <QDateTime>
#include <QMap>
#include <qcustomplot.h>

class PlotHost;
class ZmtGraph;

// The live plot of an instrument rack: time series of packet fields on a UTC millisecond x
// axis, with selection, zoom and drag, renaming by double click, a tracer readout, legend
// placement, picture and CSV export, clearing and the data depth.
class ZmtCustomPlot : public QCustomPlot
{
    Q_OBJECT
public:
    ZmtCustomPlot(const CustomPlotSettings &settings, PlotHost *host, QWidget *parent = nullptr);
    ~ZmtCustomPlot() override;

    const CustomPlotSettings &settings() const { return mSettings; }
    // A capped graph on the default axes, with the plot's cap.
    ZmtGraph *addZmtGraph();
    ZmtGraph *zmtGraph(int index) const;
    // 50 random points under "New graph N" with a random line, scatter shape, colour and width.
    ZmtGraph *addRandomGraph();
    bool hasNewData() const { return mNewData; }
    void setNewData(bool on) { mNewData = on; }
    QCPTextElement *titleElement() const { return mTitle; }
    QCPItemTracer *tracerOf(QCPGraph *graph) const { return mTracers.value(graph, nullptr); }

    QMenu *buildContextMenu();

    // The data export: a header, an empty line, then per graph a caption line and one line per
    // point. False when the device refuses the text.
    bool writeCsv(QIODevice &out, const QDateTime &nowUtc) const;
    // The picture export by the name's suffix (png, jpg, pdf, bmp in any letter case; another
    // name is saved as PNG with ".png" appended). False when nothing could be written.
    bool exportPicture(const QString &name);
    static QString pictureFileName(const QString &name);
    // The data depth: a whole number of 0 or more (C prefixes); false, with nothing changed,
    // otherwise.
    bool applyMaxSize(const QString &text);
    // Places (or moves) the selected graph's tracer at a key and shows the readout.
    void placeTracer(QCPGraph *graph, double key);
    // Redraws now when the plot is on screen; a hidden plot is redrawn once when it shows.
    void replotWhenVisible();

public slots:
    void savePlotToFile();
    void savePlotToCSV();
    void titleDoubleClick(QMouseEvent *event);
    void axisLabelDoubleClick(QCPAxis *axis, QCPAxis::SelectablePart part);
    void legendDoubleClick(QCPLegend *legend, QCPAbstractLegendItem *item);
    void selectionChanged();
    void mousePress(QMouseEvent *evt);
    void mouseWheel();
    void slotShowLegend();
    void slotHideLegend();
    void slotResetPlotData();
    void contextMenuRequest(QPoint pos);
    void removeAllGraphs();
    void removeSelectedGraph();
    void slotReplot();
    void moveLegend();
    void graphClicked(QCPAbstractPlottable *plottable);
    void slotSetMaxSize();

protected:
    // Layouts resize hidden plots again and again while a window is built (ten racks of plots
    // at start-up): a hidden plot only takes its size, and is drawn once when it shows.
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Lays out with ticks thinned to the axes' lengths (fitTicks).
    void updateLayout() override;

private:
    // Tells the axes' tickers how long the axes are; true when that changed their ticks.
    bool fitTicks();
    void setupAxes();
    void setupTitleAndLegend();
    void connectSignals();
    void removeGraphTracers(QCPGraph *graph);
    void setGraphSelected(QCPGraph *graph, bool on);
    QString pointReadout(QCPGraph *graph, QCPItemTracer *tracer) const;

    PlotHost *mHost;
    CustomPlotSettings mSettings;
    QMap<QCPGraph *, QCPItemTracer *> mTracers;
    bool mNewData = false;
    bool mStale = false; // resized or changed while hidden
    QCPTextElement *mTitle = nullptr;
};
