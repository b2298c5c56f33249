#pragma once

#include <QWidget>

class QCheckBox;
class QDateTimeEdit;
class QLabel;

// The editor of a TIME_T field: a UTC date-time editor, a check box and its label "Set time when
// sending", in a row of its own. While the box is checked the date-time editor is disabled and
// the field takes the current time when it is read back.
class ForTimeTWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ForTimeTWidget(QWidget *parent = nullptr);

    QCheckBox *checkBox() const { return m_checkBox; }
    QDateTimeEdit *dateTimeEdit() const { return m_dateTimeEdit; }
    QLabel *label() const { return m_label; }

signals:
    void signalChBoxState(bool cb_state);

public slots:
    // The operator's click: the editor follows the box. Setting the box from code does not pass
    // here; the caller sets the editor's state itself.
    void slotSetUnsetChBox();

private:
    QCheckBox *m_checkBox = nullptr;
    QDateTimeEdit *m_dateTimeEdit = nullptr;
    QLabel *m_label = nullptr;
};
