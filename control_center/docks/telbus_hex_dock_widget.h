#pragma once

#include "za_dock_widget.h"

#include <QSharedPointer>

class QGroupBox;
class QTextEdit;
class TelbusTableRecord;

// Shows the message of one record as a hex dump (HexDump), as plain text only: received bytes
// are never taken for markup.
class TelbusHexDockWidget : public ZADockWidget
{
    Q_OBJECT
public:
    explicit TelbusHexDockWidget(const QString &title, QWidget *parent = nullptr,
                                 Qt::WindowFlags flags = Qt::WindowFlags());
    ~TelbusHexDockWidget() override;

    // 0: plain rows; any other value adds the column header and the ASCII column.
    void setDisplayFormat(int format) { m_displayFormat = format; }
    int displayFormat() const { return m_displayFormat; }

    QGroupBox *messageGroup() const { return m_group; }
    QTextEdit *textView() const { return m_text; }

public slots:
    void slotUpdateFromTableRecord(QSharedPointer<TelbusTableRecord> rec_ptr);

private:
    QGroupBox *m_group = nullptr;
    QTextEdit *m_text = nullptr;
    int m_displayFormat = 0;
};
