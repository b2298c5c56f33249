#pragma once

#include "za_dock_widget.h"

#include <QModelIndex>

class QCheckBox;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;
class TreeItem;
class TreeModel;
class TreeProxyModel;

// The command tree: the satellite map through a filtering proxy, with a check box on every node.
// Choosing a packet leaf shows its template in the field editor; the check states and "Filter
// unknown" decide what the History keeps.
class CmdTreeDockWidget : public ZADockWidget
{
    Q_OBJECT

public:
    explicit CmdTreeDockWidget(const QString &title, QWidget *parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~CmdTreeDockWidget() override;

    // Called once by start-up with the program's map tree (not owned).
    void setModel(TreeModel *model);
    TreeModel *model() const { return m_model; }
    TreeProxyModel *proxyModel() const { return m_proxy; }

    QTreeView *treeView() const { return m_view; }
    QLineEdit *filterEdit() const { return m_filterEdit; }
    QCheckBox *hideTelemetryBox() const { return m_hideTelemetry; }
    QCheckBox *filterUnknownBox() const { return m_filterUnknown; }
    QPushButton *clearButton() const { return m_clearButton; }
    // The tree view's context menu (the caller owns it).
    QMenu *createContextMenu();

signals:
    void signalForce2Que();
    void signalForce2QueACK();
    void signalForce2Shchedule();
    void signalForce2Server();

public slots:
    void slotItemDoubleClicked(const QModelIndex &index);
    void slotItemClicked(const QModelIndex &index);
    void slotHandleTreeViewContextMenu(const QPoint &pos);
    void slotActionAllOn();
    void slotActionAllOff();
    void slotActionCollapseAll();
    void slotActionExpandAll();
    void slotActionExpand1();
    void slotActionExpand2();
    void slotClearFilter();
    void slotFilterChanged(const QString &text);
    void slotFilterUnknownChanged(bool state);
    void slotFilterTelemetryChanged(int state);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The packet leaf of the view's current selection, or null when it is none to act on.
    TreeItem *selectedLeaf() const;
    void chooseLeaf(bool create);
    void setTopCheckState(Qt::CheckState state);

    TreeModel *m_model = nullptr;
    TreeProxyModel *m_proxy = nullptr;
    QTreeView *m_view = nullptr;
    QLineEdit *m_filterEdit = nullptr;
    QCheckBox *m_hideTelemetry = nullptr;
    QCheckBox *m_filterUnknown = nullptr;
    QPushButton *m_clearButton = nullptr;
};
