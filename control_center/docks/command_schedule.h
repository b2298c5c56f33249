#pragma once

#include "i_editable_table.h"

#include <QSharedPointer>

class QPushButton;
#include "telbus_table_record.h"

// The "Command Schedule" dock: a table filled like a queue, saved as text (".sch") or as the
// binary schedule image (".bin"), or uploaded to the on-board computer in one message 0xF030
// ("Send Schedule"). The checks and builders live in ScheduleUpload.
class CommandSchedule : public i_EditableTable
{
    Q_OBJECT
public:
    CommandSchedule(const QString &title, QSharedPointer<TelbusTableModel> model, QWidget *parent = nullptr,
                    Qt::WindowFlags flags = Qt::WindowFlags());
    ~CommandSchedule() override;

    quint32 boardAddress() const { return m_boardAddress; }
    // "BoardAddress" as the configuration gives it, at start-up and when it changes: a 16-bit
    // device address, else refused with a warning and the address kept. The only way to set it,
    // so the upload never cuts a wider value to another device.
    bool setBoardAddress(const QString &text);
    void setTimeShift(int seconds);
    QPushButton *sendScheduleButton() const { return m_btnSendSchedule; }
    void setupColumns();
    QString tableKind() const override { return tr("schedule"); }

signals:
    void scheduleReady(QSharedPointer<TelbusTableRecord> rec);

public slots:
    void slotBtnSendSchedulePressed();
    void slotBtnSavePressed() override;
    void slotParamChanged(QString name, QString value);
    void updateButtons();

private:
    // False (with the report shown) unless the table validates and its image fits one message.
    bool validated(QByteArray *image);

    QPushButton *m_btnSendSchedule = nullptr;
    quint32 m_boardAddress = 5;
};
