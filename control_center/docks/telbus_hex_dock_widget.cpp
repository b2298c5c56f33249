/*
 * Shows one table record's message in a dock. The constructor nests a read-only, non-wrapping text
 * editor inside a titled group that fills the dock frame. slotUpdateFromTableRecord sets the group
 * title and the editor text from HexDump, using the format last given to setDisplayFormat.
 */
#include "telbus_hex_dock_widget.h"

#include "hex_dump.h"
#include "telbus_table_record.h"
#include "za_dock.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QTextEdit>

TelbusHexDockWidget::TelbusHexDockWidget(const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : ZADockWidget(title, parent, flags)
{
    m_group = new QGroupBox(tr("Message"), dockFrame);
    m_text = new QTextEdit(m_group);
    m_text->setReadOnly(true);
    m_text->setAcceptRichText(false);
    m_text->setFont(QFont(QStringLiteral("Courier"), 9));
    m_text->setLineWrapMode(QTextEdit::NoWrap);
    auto *groupLayout = new QHBoxLayout(m_group);
    groupLayout->addWidget(m_text);
    auto *frameLayout = new QHBoxLayout(dockFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_group);
    actionShow->setIcon(QIcon(QStringLiteral("resources/icons/document_stroke_24x24.png")));
}

TelbusHexDockWidget::~TelbusHexDockWidget() = default;

void TelbusHexDockWidget::slotUpdateFromTableRecord(QSharedPointer<TelbusTableRecord> rec_ptr)
{
    // A null record leaves the previous title and dump on screen.
    if (!rec_ptr)
        return;
    m_group->setTitle(HexDump::title(*rec_ptr));
    m_text->setPlainText(HexDump::text(rec_ptr->data, m_displayFormat));
}
