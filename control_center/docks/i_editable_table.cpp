/*
 * The base of the editable queue docks. It builds the table next to a column of buttons, the time
 * controls and the cell delegates. It routes the buttons, the view's keys and the model's
 * time-change signal to the row, time and file actions. Rows are changed in place through
 * TelbusTableModel, and model->validate() follows each change. The calendar switch picks one of
 * two delegates for the time-to-send column and which side control is shown. Files use
 * m_fileExtension inside m_tableFolder. Deleting emits signalDeleteFromQue and does not remove
 * rows here.
 */
#include "i_editable_table.h"

#include "completed_save_name.h"
#include "date_time_edit_delegate.h"
#include "double_spin_box_delegate.h"
#include "line_edit_delegate.h"
#include "outside_text.h"
#include "table_dock_rules.h"
#include "telbus_packet_record.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"
#include "za_dock.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDebug>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

i_EditableTable::i_EditableTable(const QString &title, QSharedPointer<TelbusTableModel> model,
                                 QWidget *parent, Qt::WindowFlags flags)
    : i_TelbusTableWidget(title, model, parent, flags)
{
    view()->verticalHeader()->setDefaultSectionSize(20);
    // buildWidgets must run first, because bindWidgets connects the widgets it creates.
    buildWidgets();
    bindWidgets();
}

i_EditableTable::~i_EditableTable() = default;

void i_EditableTable::buildWidgets()
{
    m_tableGroup = new QGroupBox(dockFrame);
    auto *tableLayout = new QHBoxLayout(m_tableGroup);
    tableLayout->addWidget(view());
    m_buttonGroup = new QGroupBox(m_tableGroup);
    m_buttonColumn = new QVBoxLayout(m_buttonGroup);
    tableLayout->addWidget(m_buttonGroup);
    auto *frameLayout = new QHBoxLayout(dockFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_tableGroup);

    // The delegates are parented to the view. The shift delegate starts on ColTimeToSend, matching
    // the unchecked calendar switch, the visible shift box and the hidden calendar editor.
    m_shiftDelegate = new DoubleSpinBoxDelegate(view());
    m_calendarDelegate = new DateTimeEditDelegate(view());
    m_notesDelegate = new LineEditDelegate(view());
    view()->setItemDelegateForColumn(TelbusTableModel::ColTimeToSend, m_shiftDelegate);
    view()->setItemDelegateForColumn(TelbusTableModel::ColNotes, m_notesDelegate);

    auto button = [this](const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, m_buttonGroup);
        b->setToolTip(tip);
        return b;
    };
    m_btnDelete = button(tr("Delete (Del)"), tr("Delete selected commands from queue"));
    m_btnUp = button(tr("Up (Ctrl+Up)"), tr("Move selected command up in queue"));
    m_btnDown = button(tr("Down (Ctrl+Down)"), tr("Move selected command down in queue"));
    m_btnSave = button(tr("Save..."), tr("Use selection to save a set of commands"));
    m_btnOpen = button(tr("Open"), tr("Append queue from file to current"));
    m_btnSetTime = button(tr("Set time"), QString());
    m_btnValidate = button(tr("Validate"), tr("Recalc and validate time stamps"));
    // The Validate button stays connected while hidden.
    m_btnValidate->hide();
    m_openMenu = new QMenu(this);

    auto *switchGroup = new QGroupBox(m_buttonGroup);
    auto *switchLayout = new QHBoxLayout(switchGroup);
    // a thin frame: the button column has to fit a short dock at 1024 x 768
    switchLayout->setContentsMargins(6, 0, 6, 0);
    switchLayout->addWidget(new QLabel(tr("Calendar time"), switchGroup));
    m_calendarSwitch = new QCheckBox(switchGroup);
    switchLayout->addWidget(m_calendarSwitch);

    m_shiftBox = new QDoubleSpinBox(m_buttonGroup);
    // Up to 2147483647 seconds of shift.
    m_shiftBox->setRange(0, 2147483647);
    m_shiftBox->setToolTip(tr("Shift in sec"));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_calendarTime = new QDateTimeEdit(now, m_buttonGroup);
    m_calendarTime->setTimeSpec(Qt::UTC);
    // The same bounds as the DateTimeEditDelegate editor, fixed at construction: the minimum is
    // one day before the dock was built.
    m_calendarTime->setMinimumDate(now.date().addDays(-1));
    m_calendarTime->setMaximumDate(now.date().addDays(3650));
    m_calendarTime->setTimeRange(QTime(0, 0), QTime(23, 59, 59, 999));
    m_calendarTime->setDisplayFormat(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz, UTC"));
    m_calendarTime->setToolTip(tr("Time in UTC"));
    m_calendarTime->hide();

    m_buttonColumn->addWidget(m_btnDelete, 0, Qt::AlignTop);
    m_buttonColumn->addWidget(m_btnUp);
    m_buttonColumn->addWidget(m_btnDown);
    m_buttonColumn->addWidget(m_btnSave, 0, Qt::AlignTop);
    m_buttonColumn->addWidget(m_btnOpen, 0, Qt::AlignTop);
    m_buttonColumn->addWidget(switchGroup);
    m_buttonColumn->addWidget(m_shiftBox);
    m_buttonColumn->addWidget(m_calendarTime);
    m_buttonColumn->addWidget(m_btnSetTime);
    m_buttonColumn->addStretch();
}

void i_EditableTable::bindWidgets()
{
    connect(m_btnDelete, &QPushButton::pressed, this, &i_EditableTable::slotBtnDeletePressed);
    connect(m_btnSave, &QPushButton::pressed, this, &i_EditableTable::slotBtnSavePressed);
    connect(m_btnOpen, &QPushButton::pressed, this, &i_EditableTable::slotBtnOpenPressed);
    connect(m_btnUp, &QPushButton::pressed, this, &i_EditableTable::slotBtnUpPressed);
    connect(m_btnDown, &QPushButton::pressed, this, &i_EditableTable::slotBtnDownPressed);
    connect(m_btnSetTime, &QPushButton::pressed, this, &i_EditableTable::slotBtnSetTimePressed);
    connect(m_btnValidate, &QPushButton::pressed, this, &i_EditableTable::slotBtnValidatePressed);
    connect(m_calendarSwitch, &QCheckBox::stateChanged, this, &i_EditableTable::slotBtnCheckBoxTime);
    // The lambda passes the model's value, row and update flag on to slotSPBSetTimePressed and
    // discards its int result.
    if (TelbusTableModel *model = tableModel())
        connect(model, &TelbusTableModel::changeTimeToSend, this,
                [this](QVariant val, int row, bool update) { slotSPBSetTimePressed(val, row, update); });
    connect(view(), &TelbusTableView::deletFromTableView, this, &i_EditableTable::slotBtnDeletePressed);
    connect(view(), &TelbusTableView::pgUpFromTableView, this, &i_EditableTable::slotBtnUpPressed);
    connect(view(), &TelbusTableView::pgDnFromTableView, this, &i_EditableTable::slotBtnDownPressed);
}

bool i_EditableTable::validateAckOrder(TelbusTableModel *model)
{
    bool ackOrderOk = true;
    bool timeOk = true;
    // timeOk is filled in but not returned; without a model the answer is true.
    if (model)
        model->validateRows(&ackOrderOk, &timeOk);
    return ackOrderOk;
}

// ---- rows ----

void i_EditableTable::slotBtnDeletePressed()
{
    TelbusTableModel *model = tableModel();
    const QModelIndexList rows = selectedRows();
    if (!model || rows.isEmpty())
        return;
    // Only the selected indexes leave through the signal; this method removes nothing from the
    // model.
    model->validate();
    emit signalDeleteFromQue(rows);
}

void i_EditableTable::slotBtnUpPressed()
{
    moveRow(-1);
}

void i_EditableTable::slotBtnDownPressed()
{
    moveRow(+1);
}

void i_EditableTable::moveRow(int step)
{
    TelbusTableModel *model = tableModel();
    // Only the first selected row moves, and with no selection nothing happens.
    const QModelIndex first = selectedRows().value(0);
    if (!model || !first.isValid())
        return;
    const int row = first.row();
    const int target = row + step;
    // Moving the first row up or the last row down is ignored.
    if (target < 0 || target >= model->rowCount())
        return;
    TelbusTableRecord *a = model->recordAtRow(row);
    TelbusTableRecord *b = model->recordAtRow(target);
    if (!a || !b)
        return;
    // swapRows takes the records' ids, not their row numbers.
    model->swapRows(int(a->recordId), int(b->recordId));
    int column = 0;
    // The current index goes to the first visible column so it lands on a shown cell. If every
    // column but the last is hidden, the last one is used.
    while (column < model->columnCount() - 1 && view()->isColumnHidden(column))
        ++column;
    selectionModel()->setCurrentIndex(model->index(target, column),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    model->validate();
}

// ---- send times ----

int i_EditableTable::slotSPBSetTimePressed(QVariant val_shift, int row, bool update_view)
{
    TelbusTableModel *model = tableModel();
    if (!model)
        return -1;
    // A negative row means the first selected row. Either way column 0 gives the row's index.
    const QModelIndex target = row < 0 ? selectedRows().value(0) : model->index(row, 0);
    if (!target.isValid())
        return -1;
    TelbusTableRecord *rec = model->recordAtRow(target.row());
    if (!rec)
        return -1;
    // Rows whose packet type is DATAIN, or whose direction is DIR_IN, get no send time.
    if ((rec->packetDef && rec->packetDef->PacType == TelbusPacketRecord::DATAIN) ||
        rec->direction == TelbusTableRecord::DIR_IN) {
        qWarning().noquote() << tr("It's not allowed to set time for ACK messages!");
        return -1;
    }
    if (val_shift.type() == QVariant::DateTime) {
        const QDateTime t = val_shift.toDateTime();
        // Refused before the row changes: an invalid or zero time is no send time.
        if (!t.isValid() || t.toMSecsSinceEpoch() <= 0) {
            qWarning().noquote() << tr("Invalid send time, the row is left as it was");
            return -1;
        }
        rec->isAbsTime = true;
        rec->delay = 0;
        // Milliseconds become seconds as a double: 1500 ms since the epoch gives absTime 1.5.
        rec->absTime = double(t.toMSecsSinceEpoch()) / 1000.0;
    } else {
        bool ok = false;
        const double x = val_shift.toDouble(&ok);
        // Non-numeric text, NaN, infinity and negative shifts are refused, and the row keeps its
        // time.
        if (!ok || !std::isfinite(x) || x < 0) {
            qWarning().noquote() << tr("Invalid time shift \"%1\", the row is left as it was")
                                        .arg(OutsideText::escaped(val_shift.toString()));
            return -1;
        }
        // The shift is raised to at least m_minTimeGap, counted in milliseconds. With a gap of
        // 100, a shift of 0.05 s becomes 0.1 s.
        rec->delay = double(m_minTimeGap) > x * 1000.0 ? m_minTimeGap / 1000.0 : x;
        rec->isAbsTime = false;
    }
    // When update_view is false, the caller must validate and repaint.
    if (update_view) {
        model->validate();
        view()->update(target.sibling(target.row(), TelbusTableModel::ColTimeToSend));
        view()->viewport()->update();
    }
    return 0;
}

void i_EditableTable::slotBtnSetTimePressed()
{
    // The visible side control decides the value's type, a double shift or a date-time, and
    // slotSPBSetTimePressed branches on that type.
    const QVariant value =
        m_calendarTime->isHidden() ? QVariant(m_shiftBox->value()) : QVariant(m_calendarTime->dateTime());
    slotSPBSetTimePressed(value, -1, true);
}

void i_EditableTable::slotBtnCheckBoxTime(int state)
{
    if (state == Qt::Unchecked) {
        m_calendarTime->hide();
        m_shiftBox->show();
        view()->setItemDelegateForColumn(TelbusTableModel::ColTimeToSend, m_shiftDelegate);
    } else if (state == Qt::Checked) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // On switching to calendar time, a proposed time already in the past moves to now. A
        // partially checked state matches neither branch and changes nothing.
        if (m_calendarTime->dateTime().toMSecsSinceEpoch() < now.toMSecsSinceEpoch())
            m_calendarTime->setDateTime(now);
        m_calendarTime->show();
        m_shiftBox->hide();
        view()->setItemDelegateForColumn(TelbusTableModel::ColTimeToSend, m_calendarDelegate);
    }
}

void i_EditableTable::clearSendTimes()
{
    TelbusTableModel *model = tableModel();
    if (!model)
        return;
    for (int i = 0; i < model->rowCount(); ++i) {
        // The loop calls nextRecord once per row and passes true only on the first call.
        if (TelbusTableRecord *rec = model->nextRecord(i == 0))
            rec->clearTimes();
    }
    view()->viewport()->update();
}

// ---- validation ----

void i_EditableTable::slotBtnValidatePressed()
{
    if (TelbusTableModel *model = tableModel())
        showValidationResult(TableValidation::of(model));
}

void i_EditableTable::showValidationResult(const TableValidation &v)
{
    const TableDockRules::Message m =
        TableDockRules::validationResult(v.ackOrderOk, v.timeOk, v.length, tableKind());
    // TableDockRules picks an information or a warning dialog from the ack order, time and length
    // results.
    if (m.kind == OperatorDialogs::Kind::Information)
        operatorDialogs()->information(objectName(), m.text);
    else
        operatorDialogs()->warning(objectName(), m.text);
}

// ---- files ----

QString i_EditableTable::tableFilter() const
{
    return tr("Telbus Queue (*%1)").arg(m_fileExtension);
}

void i_EditableTable::setTableFolder(const QString &path)
{
    m_tableFolder = path;
    rebuildOpenMenu();
}

void i_EditableTable::slotBtnSavePressed()
{
    TelbusTableModel *model = tableModel();
    if (!model)
        return;
    // Every row is selected, even when the queue turns out to be empty.
    view()->selectAll();
    if (model->rowCount() == 0) {
        qWarning().noquote() << tr("Queue is empty - nothing to save");
        return;
    }
    const QString proposed = m_tableFolder + QDir::separator() + QStringLiteral("untitled") + m_fileExtension;
    const QString title = tr("Save table to file");
    const QString chosen = operatorDialogs()->saveFileName(title, proposed, tableFilter());
    // An empty result means the operator cancelled or the name was not confirmed, and nothing is
    // saved.
    const QString file = CompletedSaveName::confirmed(*operatorDialogs(), title, chosen,
                                                      TableDockRules::tableFileName(chosen, m_fileExtension),
                                                      {m_fileExtension});
    if (file.isEmpty())
        return;
    model->slotSaveTableNative(file);
    // Rebuilt so the newly saved file appears in the Open menu.
    rebuildOpenMenu();
}

void i_EditableTable::rebuildOpenMenu()
{
    m_openMenu->clear();
    m_openMenu->addAction(tr("From file..."), this, &i_EditableTable::slotActOpenQueFromFile);
    // "From file..." is always offered; folder entries are added only when both the folder and the
    // extension are set.
    if (m_tableFolder.isEmpty() || m_fileExtension.isEmpty())
        return;
    const QDir dir(m_tableFolder);
    // Only files matching the extension are listed, sorted by name.
    for (const QString &name :
         dir.entryList({QStringLiteral("*") + m_fileExtension}, QDir::Files, QDir::Name)) {
        // The name travels in the action's data: a style may add '&' to the text.
        QAction *a = m_openMenu->addAction(name, this, &i_EditableTable::slotActOpenQue);
        a->setData(name);
    }
}

void i_EditableTable::slotBtnOpenPressed()
{
    rebuildOpenMenu();
    m_openMenu->popup(m_btnOpen->mapToGlobal(QPoint(0, m_btnOpen->height())));
}

void i_EditableTable::slotActOpenQue()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QString name = action->data().toString();
    // Only names the folder listed; nothing leaves the folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".."))
        return;
    loadTableFile(QDir(m_tableFolder).filePath(name));
}

void i_EditableTable::slotActOpenQueFromFile()
{
    const QString file =
        operatorDialogs()->openFileName(tr("Open queue from file"), m_tableFolder, tableFilter());
    if (!file.isEmpty())
        loadTableFile(file);
}

bool i_EditableTable::slotOpenQueueFromFile(QString filename)
{
    return loadTableFile(filename);
}

bool i_EditableTable::loadTableFile(const QString &path)
{
    TelbusTableModel *model = tableModel();
    // Without a tree model nothing is loaded and the result is false.
    if (path.isEmpty() || !model || !model->treeModel())
        return false;
    // A failed load returns before validate and before any repaint.
    if (!model->loadQueueFile(path))
        return false;
    model->validate();
    // The last row, where appended rows end up, is repainted, then the whole viewport.
    view()->update(model->index(model->rowCount() - 1, 0));
    view()->viewport()->update();
    return true;
}
