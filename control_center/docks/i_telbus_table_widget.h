#pragma once

#include "quiet_operator_dialogs.h"
#include "za_dock_widget.h"

#include <QList>
#include <QModelIndex>
#include <QModelIndexList>
#include <QPoint>
#include <QSharedPointer>

class DockRegistry;
class OperatorDialogs;
class QItemSelectionModel;
class QMenu;
class QTimer;
class TelbusTableModel;
class TelbusTableRecord;
class TelbusTableView;

// Base of every dock that shows a table of records (queues, schedules, History, repeat list):
// one TelbusTableView over a table model shared with its creator, the context menu, copy and
// paste in the record text-line form, the throttled repaint, and the depth trim of the "History"
// and "Repeat command" tables before a record is inserted. Derived docks place the view.
//
// The main window hands every table dock its DockRegistry (the trim finds the History and repeat
// docks there) and the program's OperatorDialogs; without them the trim does nothing and prompts
// go quietly to the message handler.
class i_TelbusTableWidget : public ZADockWidget
{
    Q_OBJECT
public:
    i_TelbusTableWidget(const QString &title, QSharedPointer<TelbusTableModel> model,
                        QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~i_TelbusTableWidget() override;

    TelbusTableModel *tableModel() const;
    QItemSelectionModel *selectionModel() const;
    QSharedPointer<TelbusTableModel> sharedTableModel() const { return m_model; }
    void setTableModel(QSharedPointer<TelbusTableModel> model);
    TelbusTableView *view() const { return m_view; }

    void setDockRegistry(DockRegistry *registry) { m_registry = registry; }
    DockRegistry *dockRegistry() const { return m_registry; }
    void setOperatorDialogs(OperatorDialogs *dialogs) { m_dialogs = dialogs; }
    OperatorDialogs *operatorDialogs() { return m_dialogs ? m_dialogs : &m_quietDialogs; }

    virtual void setRepaintTimer(bool on, int ms);
    bool repaintThrottled() const { return m_repaintThrottled; }
    int repaintPeriod() const { return m_repaintPeriod; }
    void repaintVisibleRegion(bool force);

    // Keeps the "History" and "Repeat command" tables within their depth before an insert.
    void trimHistoryTables();

    // The selected rows (column 0), each once, in selection order.
    QModelIndexList selectedRows() const;
    // The context menu as slotHandleContextMenu opens it; the caller owns it.
    QMenu *buildContextMenu(QWidget *parent);
    // Whether Paste may add rows to this table.
    virtual bool pasteAllowed() const { return true; }

signals:
    // The racks add their entries for these commands to the menu while the signal is delivered.
    void signalAddCommand2Button(QMenu *menu, QList<TelbusTableRecord *> queList);

public slots:
    virtual void slotBtnSavePressed();
    void slotHandleContextMenu(QPoint pos);
    void copyToClipBoard();
    void pasteFromClipBoard();
    void slotInsertFromTable(QSharedPointer<TelbusTableRecord> cmd_ptr);
    void slotRepaintVisible();
    void slotClipboardTimer();
    void slotHandleIsAbout2Remove1st();
    void slotItemClicked(QModelIndex index_in);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void selectOnlyRow(int row);

private:
    void trimTable(const QString &title);

    QSharedPointer<TelbusTableModel> m_model;
    TelbusTableView *m_view = nullptr;
    int m_repaintPeriod = 50;
    bool m_repaintThrottled = false;
    QTimer *m_repaintTimer = nullptr;
    QTimer *m_clipboardTimer = nullptr;
    DockRegistry *m_registry = nullptr;
    OperatorDialogs *m_dialogs = nullptr;
    QuietOperatorDialogs m_quietDialogs;
};
