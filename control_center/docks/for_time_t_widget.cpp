#include "for_time_t_widget.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>

ForTimeTWidget::ForTimeTWidget(QWidget *parent) : QWidget(parent)
{
    m_checkBox = new QCheckBox(this);
    m_dateTimeEdit = new QDateTimeEdit(this);
    m_dateTimeEdit->setTimeSpec(Qt::UTC);
    m_dateTimeEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss UTC"));
    m_label = new QLabel(tr("Set time when sending"), this);

    // The widget holds its parts in a row of its own, so it is the editor that lives and dies
    // with them.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_dateTimeEdit);
    row->addWidget(m_checkBox);
    row->addWidget(m_label);

    connect(m_checkBox, &QCheckBox::clicked, this, &ForTimeTWidget::slotSetUnsetChBox);
}

void ForTimeTWidget::slotSetUnsetChBox()
{
    const bool checked = m_checkBox->isChecked();
    m_dateTimeEdit->setEnabled(!checked);
    emit signalChBoxState(checked);
}
