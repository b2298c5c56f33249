#pragma once

#include "add_plot_dialog.h"
#include "command_button_settings.h"
#include "custom_plot_settings.h"
#include "graph_binding.h"
#include "graph_key.h"
#include "hot_key_map.h"
#include "plot_host.h"
#include "rack_form.h"
#include "za_dock_widget.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>
#include <memory>

class GadgetsMaster;
class OperatorDialogs;
class QCPGraph;
class QGraphicsView;
class QMenu;
class TelbusTableRecord;
class TreeItem;
class TreeModel;
class ZmtCommandButton;
class ZmtCustomPlot;
class ZmtFieldView;

// An operator panel: live plots of packet fields, field watches and command buttons, kept in a
// rack file. Received records reach it through slotNewData; its buttons' commands leave through
// signalCommandFromButton, which the program connects to the History dock's counters and then
// to the History model.
class InstrumentRackDockWidget : public ZADockWidget, public PlotHost
{
    Q_OBJECT
public:
    InstrumentRackDockWidget(const QString &title, QWidget *parent = nullptr,
                             Qt::WindowFlags flags = Qt::WindowFlags());
    ~InstrumentRackDockWidget() override;

    void setTreeModel(TreeModel *tree) { mTree = tree; }
    TreeModel *treeModel() const { return mTree; }
    void setRackDir(const QString &folder) { mRackDir = folder; }
    QString rackDir() const { return mRackDir; }
    // The file this rack saves to: the one it was read from, else its name's file in the rack folder.
    QString rackFile() const;
    // The prompts of this rack and its plots; a quiet set is used until one is given.
    void setDialogs(OperatorDialogs *dialogs);
    void setReplotPeriod(int ms) { mReplotPeriod = ms; }
    // The time one replot tick may spend; the plots it did not reach come first at the next tick.
    void setReplotBudget(int ms) { mReplotBudgetMs = ms; }
    bool isRackEnabled() const { return mEnabled; }
    bool autoscale() const { return mAutoscale; }
    const RackForm &form() const { return mForm; }
    QMainWindow *innerWindow() const { return mInner; }
    QAction *enableAction() const { return mEnableAction; }

    // Plots
    ZmtCustomPlot *createCustomPlot(const CustomPlotSettings &settings);
    void removeCustomPlot(ZmtCustomPlot *plot);
    const QList<ZmtCustomPlot *> &plots() const { return mPlots; }
    // Adds a plot from the dialog's input; false (with a message) when a count is refused.
    bool addCustomPlotFrom(const AddPlotDialog::Input &in);

    // Graph binding
    QCPGraph *connectFieldToGraph(ZmtCustomPlot *plot, TreeItem *leaf, uint fieldId);
    // For a rack file's graph: what the map does not resolve is reported as the file's fault.
    QCPGraph *connectFieldToGraphByIds(ZmtCustomPlot *plot, const GraphKey &key);
    void appendGraphPoint(QCPGraph *graph, double x, double y);
    const GraphBinding &binding() const { return mBinding; }

    // Watches
    ZmtFieldView *addFieldWatch(TreeItem *leaf, uint fieldId);
    bool addFieldWatchByIds(quint32 devAddress, quint32 msgId, quint32 fieldId);
    void removeFieldWatch(ZmtFieldView *watch);
    const QList<ZmtFieldView *> &fieldWatches() const { return mWatches; }

    // Buttons
    ZmtCommandButton *createCommandButton(const CommandButtonSettings &settings);
    void removeCommandButton(ZmtCommandButton *button);
    const QList<ZmtCommandButton *> &commandButtons() const { return mButtons; }
    const HotKeyMap &hotKeys() const { return mHotKeys; }

    // Gadget views, kept by the gadget's class name.
    QGraphicsView *createGadgetView(const QString &name, QSharedPointer<GadgetsMaster> registry);
    const QList<QPair<QString, QGraphicsView *>> &gadgetViews() const { return mGadgetViews; }

    // Rack file: false when the file could not be written (the mark is then kept).
    bool writeRackFile(const QString &path);
    // Renames the rack (object name, titles of its show action and menu).
    void setRackName(const QString &name);

    // The menus a plot, a button and a watch show (built, not shown).
    QMenu *plotMenu(ZmtCustomPlot *plot);
    QMenu *buttonMenu(ZmtCommandButton *button);
    QMenu *watchMenu(ZmtFieldView *watch);

    // PlotHost
    void unbindGraph(QCPGraph *graph) override;
    void showStatus(const QString &text) override;
    QString rackName() const override { return objectName(); }
    OperatorDialogs *dialogs() const override { return mDialogs; }

signals:
    void signalNewFieldData(QSharedPointer<TelbusTableRecord> rec_ptr);
    void signalCommandFromButton(QSharedPointer<TelbusTableRecord> rec);

public slots:
    void slotEnableRack(bool checked);
    void slotEnableRack();
    void slotAutoscaleChange(bool toggled);
    void slotAddCustomPlot(bool checked);
    void slotAddCustomPlot();
    void slotAddCustomPlotFromDialog();
    void slotRemoveCustomPlot();
    void slotConnectField2Graph();
    void slotAddWatchFromField();
    void slotRemoveFieldWatch();
    void slotCreateButtonFromQueueSubmenu(QMenu *menu, QList<TelbusTableRecord *> queList);
    void slotCreateButtonFromQueue();
    void slotRemoveCommandButton();
    void slotConnectField2GraphSubmenu(QMenu *menu, TreeItem *item, uint fieldNum);
    void contextMenuRequestPlot(QPoint pos);
    void contextMenuRequestButton(QPoint pos);
    void contextMenuRequestField(QPoint pos);
    void slotNewData(QSharedPointer<TelbusTableRecord> rec);
    void handleTimeoutReplot();
    void importRackFromFile(QString fName, QSharedPointer<GadgetsMaster> gadgets);
    // Quiet: into the rack's file (rackFile), without a dialog.
    void slotExportRackToFile(bool quiet);
    void slotExportRackToFile();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setupRackUi();
    void markModified() { setWindowModified(true); }
    int actionIndex() const;

    QString mRackDir;
    QString mReadFrom; // the rack file it was read from, if any
    QMainWindow *mInner = nullptr;
    RackForm mForm;
    TreeModel *mTree = nullptr;
    QList<ZmtCustomPlot *> mPlots;
    QList<ZmtCommandButton *> mButtons;
    QList<ZmtFieldView *> mWatches;
    QList<QPair<QString, QGraphicsView *>> mGadgetViews;
    QTimer mReplotTimer;
    int mReplotPeriod = 50;
    int mReplotBudgetMs = 20;
    int mNextReplot = 0; // where the next tick starts redrawing
    bool mAutoscale = true;
    QPointer<AddPlotDialog> mDialog;
    // Copies taken when the "Add to rack" menu was built: the queue may change before a choice.
    QList<QSharedPointer<TelbusTableRecord>> mPendingRecords;
    TreeItem *mPendingLeaf = nullptr;
    uint mPendingFieldId = 0;
    bool mEnabled = true;
    QAction *mEnableAction = nullptr;
    GraphBinding mBinding;
    HotKeyMap mHotKeys;
    std::unique_ptr<OperatorDialogs> mOwnDialogs;
    OperatorDialogs *mDialogs = nullptr;
};
