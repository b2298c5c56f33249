#pragma once

#include "i_telbus_table_widget.h"
#include "table_validation.h"

#include <QModelIndexList>
#include <QString>
#include <QVariant>

class DateTimeEditDelegate;
class DoubleSpinBoxDelegate;
class LineEditDelegate;
class QCheckBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QVBoxLayout;

// Base of the docks of tables the operator builds before sending (queues, command schedules):
// a button column (Delete, Up, Down, Save, Open, send time as a shift or a UTC date-time), the
// in-place editors of "Time to send" and "Notes", and the table files of one folder.
//
// The main window binds signalDeleteFromQue to the same dock's model slotDeleteFromBtn. The
// Validate button is created but not placed: a derived dock that shows it inserts it into
// buttonColumn().
class i_EditableTable : public i_TelbusTableWidget
{
    Q_OBJECT
public:
    i_EditableTable(const QString &title, QSharedPointer<TelbusTableModel> model, QWidget *parent = nullptr,
                    Qt::WindowFlags flags = Qt::WindowFlags());
    ~i_EditableTable() override;

    virtual bool validateAckOrder(TelbusTableModel *model);
    // What the table is, as the validation boxes name it.
    virtual QString tableKind() const { return tr("queue"); }

    void setTableFolder(const QString &path);
    QString tableFolder() const { return m_tableFolder; }
    // With its dot: ".que", ".sch".
    void setFileExtension(const QString &extension) { m_fileExtension = extension; }
    QString fileExtension() const { return m_fileExtension; }
    void setMinTimeGap(int ms) { m_minTimeGap = ms; }
    int minTimeGap() const { return m_minTimeGap; }

    void rebuildOpenMenu();
    bool loadTableFile(const QString &path);
    void clearSendTimes();
    // The box of a validation: its report, or the refusal when no image could be built.
    void showValidationResult(const TableValidation &v);

    QVBoxLayout *buttonColumn() const { return m_buttonColumn; }
    QPushButton *deleteButton() const { return m_btnDelete; }
    QPushButton *upButton() const { return m_btnUp; }
    QPushButton *downButton() const { return m_btnDown; }
    QPushButton *saveButton() const { return m_btnSave; }
    QPushButton *openButton() const { return m_btnOpen; }
    QPushButton *validateButton() const { return m_btnValidate; }
    QPushButton *setTimeButton() const { return m_btnSetTime; }
    QDoubleSpinBox *shiftBox() const { return m_shiftBox; }
    QCheckBox *calendarSwitch() const { return m_calendarSwitch; }
    QDateTimeEdit *calendarTime() const { return m_calendarTime; }
    QMenu *openMenu() const { return m_openMenu; }

signals:
    void signalDeleteFromQue(QModelIndexList selection);

public slots:
    void slotBtnUpPressed();
    void slotBtnDownPressed();
    void slotBtnDeletePressed();
    void slotBtnValidatePressed();
    // The send time of `row` (below 0: the first selected row): a date-time makes it absolute,
    // a number of seconds sets its delay. 0 when set, -1 when refused.
    int slotSPBSetTimePressed(QVariant val_shift, int row = -1, bool update_view = true);
    bool slotOpenQueueFromFile(QString filename);
    void slotActOpenQue();
    void slotActOpenQueFromFile();
    void slotBtnOpenPressed();
    void slotBtnCheckBoxTime(int state);
    void slotBtnSetTimePressed();
    void slotBtnSavePressed() override;

private:
    void buildWidgets();
    void bindWidgets();
    void moveRow(int step);
    QString tableFilter() const;

    QVBoxLayout *m_buttonColumn = nullptr;
    QString m_fileExtension;
    QString m_tableFolder;
    QPushButton *m_btnDelete = nullptr;
    QPushButton *m_btnSave = nullptr;
    QPushButton *m_btnOpen = nullptr;
    QPushButton *m_btnUp = nullptr;
    QPushButton *m_btnDown = nullptr;
    QPushButton *m_btnValidate = nullptr;
    QDoubleSpinBox *m_shiftBox = nullptr;
    QPushButton *m_btnSetTime = nullptr;
    QCheckBox *m_calendarSwitch = nullptr;
    QDateTimeEdit *m_calendarTime = nullptr;
    int m_minTimeGap = 0;
    DoubleSpinBoxDelegate *m_shiftDelegate = nullptr;
    DateTimeEditDelegate *m_calendarDelegate = nullptr;
    LineEditDelegate *m_notesDelegate = nullptr;
    QGroupBox *m_tableGroup = nullptr;
    QGroupBox *m_buttonGroup = nullptr;
    QMenu *m_openMenu = nullptr;
};
