/*
 * Builds the command schedule dock on the editable-table base: its extension, folder and columns,
 * a Send Schedule button and the validate button, and it handles sending, saving and two settings.
 * Sending and binary saving both pass ScheduleUpload::validate first; when it fails, the result is
 * shown and nothing goes further. The upload record is built from the table's first row, the
 * validated image and m_boardAddress, which the BoardAddress setting changes;
 * SchedulerTimeShiftSec sets the model's time shift.
 */
#include "command_schedule.h"

#include "completed_save_name.h"
#include "outside_text.h"
#include "schedule_upload.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>

CommandSchedule::CommandSchedule(const QString &title, QSharedPointer<TelbusTableModel> model,
                                 QWidget *parent, Qt::WindowFlags flags)
    : i_EditableTable(title, model, parent, flags)
{
    setFileExtension(QStringLiteral(".sch"));
    setMinTimeGap(0);
    // The folder ends in a separator so a file name can be appended directly, as
    // slotBtnSavePressed does with "untitled".
    setTableFolder(
        QDir::cleanPath(QStringLiteral("resources") + QDir::separator() + QStringLiteral("schedule")) +
        QDir::separator());
    setupColumns();

    m_btnSendSchedule = new QPushButton(tr("Send Schedule"), this);
    // Send Schedule goes to the top of the button column.
    buttonColumn()->insertWidget(0, m_btnSendSchedule, 0, Qt::AlignTop);
    // Just before the column's closing stretch.
    buttonColumn()->insertWidget(buttonColumn()->count() - 1, validateButton());
    validateButton()->show();
    if (actionAdd)
        actionAdd->setVisible(true);

    connect(m_btnSendSchedule, &QPushButton::pressed, this, &CommandSchedule::slotBtnSendSchedulePressed);
    // Activating a row enables the send and delete buttons again.
    connect(view(), &QAbstractItemView::activated, this, &CommandSchedule::updateButtons);
}

CommandSchedule::~CommandSchedule() = default;

void CommandSchedule::setupColumns()
{
    const QList<QPair<int, int>> shown = {
        {TelbusTableModel::ColReceiver, 60},      {TelbusTableModel::ColSender, 60},
        {TelbusTableModel::ColMessage, 70},       {TelbusTableModel::ColPacket, 230},
        {TelbusTableModel::ColTimeToSend, 180},   {TelbusTableModel::ColNotes, 260},
        {TelbusTableModel::ColAbsTimeToSend, 180}};
    for (const auto &c : shown) {
        view()->setColumnHidden(c.first, false);
        view()->setColumnWidth(c.first, c.second);
    }
    for (int c : {TelbusTableModel::ColDir, TelbusTableModel::ColStatus, TelbusTableModel::ColCreated,
                  TelbusTableModel::ColSystem, TelbusTableModel::ColModule, TelbusTableModel::ColRecordId,
                  TelbusTableModel::ColCallsign, TelbusTableModel::ColData})
        view()->setColumnHidden(c, true);
    if (TelbusTableModel *model = tableModel())
        model->setOwner(this);
}

void CommandSchedule::setTimeShift(int seconds)
{
    if (TelbusTableModel *model = tableModel())
        model->setTimeShift(seconds);
}

void CommandSchedule::updateButtons()
{
    m_btnSendSchedule->setEnabled(true);
    deleteButton()->setEnabled(true);
}

bool CommandSchedule::validated(QByteArray *image)
{
    const TableValidation v = ScheduleUpload::validate(tableModel());
    // The view is repainted whichever way validation ends.
    view()->viewport()->update();
    if (v.ok()) {
        *image = v.image;
        return true;
    }
    showValidationResult(v);
    return false;
}

void CommandSchedule::slotBtnSendSchedulePressed()
{
    QByteArray image;
    TelbusTableModel *model = tableModel();
    if (!model || !validated(&image))
        return;
    // The first row serves as the base of the upload record; without it nothing is sent.
    const TelbusTableRecord *first = model->recordAtRow(0);
    if (!first)
        return;
    emit scheduleReady(ScheduleUpload::uploadRecord(*first, image, m_boardAddress));
}

void CommandSchedule::slotBtnSavePressed()
{
    TelbusTableModel *model = tableModel();
    // All rows are selected even when the save then stops.
    view()->selectAll();
    if (!model || model->count() == 0) {
        qWarning().noquote() << tr("Schedule is empty - nothing to save");
        return;
    }
    const QString title = tr("Save table to file");
    const QString chosen = operatorDialogs()->saveFileName(
        title, tableFolder() + QStringLiteral("untitled") + fileExtension(),
        tr("Telbus Queue (*%1);;Telbus Binary Queue (*%2)").arg(fileExtension(), QStringLiteral(".bin")));
    const QString name =
        CompletedSaveName::confirmed(*operatorDialogs(), title, chosen, ScheduleUpload::saveName(chosen),
                                     {QStringLiteral(".sch"), QStringLiteral(".bin")});
    // An empty name stops the save with nothing written.
    if (name.isEmpty())
        return;
    int result = 0;
    // A binary save must validate first; the native format is written as it stands.
    if (ScheduleUpload::savesBinary(name)) {
        QByteArray image;
        if (!validated(&image))
            return; // nothing written
        // The validated image is not used here: the model writes the binary file itself.
        result = model->slotSaveTableBinary(name);
    } else {
        result = model->slotSaveTableNative(name);
    }
    const QString resultTitle = tr("Save table to file...");
    // A positive result means written, zero an empty file, a negative one a failed write.
    if (result > 0)
        operatorDialogs()->information(resultTitle, tr("File saved successfully."));
    else if (result == 0)
        operatorDialogs()->warning(resultTitle, tr(" Warning: empty file!"));
    else
        operatorDialogs()->warning(resultTitle, tr(" Warning: File write failed!"));
    // The open menu is rebuilt whatever the outcome.
    rebuildOpenMenu();
}

bool CommandSchedule::setBoardAddress(const QString &text)
{
    // On a parse failure the previous address stays and the warning names it.
    if (ScheduleUpload::parseBoardAddress(text, &m_boardAddress))
        return true;
    qWarning().noquote() << tr("CommandSchedule: BoardAddress \"%1\" is not an address; %2 is kept")
                                .arg(OutsideText::escaped(text))
                                .arg(m_boardAddress);
    return false;
}

void CommandSchedule::slotParamChanged(QString name, QString value)
{
    // Settings with any other name are ignored.
    if (name == QLatin1String("BoardAddress")) {
        setBoardAddress(value);
    } else if (name == QLatin1String("SchedulerTimeShiftSec")) {
        int seconds = 0;
        // A value that does not parse leaves the current shift unchanged.
        if (ScheduleUpload::parseTimeShift(value, &seconds))
            setTimeShift(seconds);
        else
            qWarning().noquote()
                << tr("CommandSchedule: SchedulerTimeShiftSec \"%1\" is not a number; not changed")
                       .arg(OutsideText::escaped(value));
    }
}
