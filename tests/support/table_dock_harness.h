#pragma once

// A stand-in for the main window around table docks: the window, its dock registry and a quiet
// operator-prompt layer, over the shared model fixture. Docks made here are wired as the main
// window wires them (registry, prompts, and an editable dock's delete signal to its model).

#include "dock_registry.h"
#include "editable_table_model.h"
#include "i_editable_table.h"
#include "model_fixture.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"

#include <QMainWindow>
#include <QSharedPointer>
#include <type_traits>

class TableDockHarness
{
public:
    ModelFixture fx;
    QuietOperatorDialogs dialogs;
    DockRegistry registry;
    QMainWindow window;

    QSharedPointer<TelbusTableModel> readOnlyModel(uint maxDepth = 0) const
    {
        auto m = QSharedPointer<ReadOnlyTableModel>::create(fx.tree());
        m->setMaxDepth(maxDepth);
        return m;
    }
    QSharedPointer<TelbusTableModel> editableModel() const
    {
        return QSharedPointer<EditableTableModel>::create(fx.tree());
    }

    // A dock of type Dock (constructed with title, model, window), added to the window and the
    // registry. `listed` false leaves it out of the registry (a dock the trim must not find).
    template <class Dock>
    Dock *addDock(const QString &title, QSharedPointer<TelbusTableModel> model, bool listed = true)
    {
        auto *dock = new Dock(title, model, &window);
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        if (listed)
            registry.add(dock);
        dock->setDockRegistry(&registry);
        dock->setOperatorDialogs(&dialogs);
        if constexpr (std::is_base_of_v<i_EditableTable, Dock>)
            QObject::connect(dock, &i_EditableTable::signalDeleteFromQue, model.data(),
                             &TelbusTableModel::slotDeleteFromBtn);
        return dock;
    }
};
