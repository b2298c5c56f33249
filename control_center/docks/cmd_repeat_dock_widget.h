#pragma once

#include "i_read_only_table_widget.h"

#include <QSharedPointer>
#include <QString>

class QKeyEvent;
class QPushButton;
#include "telbus_table_record.h"

// The "Repeat command" dock: every command sent is appended here and selected; the operator
// sends a copy of a row again ("Repeat", Ctrl+G, the repeat key) or puts a copy into the queue
// ("To Queue"). Both signals carry copies: the list's own rows never change.
class CmdRepeatDockWidget : public i_ReadOnlyTableWidget
{
    Q_OBJECT
public:
    static constexpr uint Depth = 1000000;

    CmdRepeatDockWidget(const QString &title, QSharedPointer<TelbusTableModel> model,
                        QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CmdRepeatDockWidget() override;

    void setRepeatFile(const QString &path) { m_repeatFile = path; }
    QString repeatFile() const { return m_repeatFile; }
    bool queueEnabled() const { return m_queueEnabled; }
    QPushButton *toQueueButton() const { return m_btnToQueue; }
    QPushButton *repeatButton() const { return m_btnRepeat; }

signals:
    void signalSendFromRepeatList(QSharedPointer<TelbusTableRecord> cmd);
    void signalAdd2Que(QSharedPointer<TelbusTableRecord> msg_ptr);

public slots:
    void slotBtnSend2ServerPressed();
    void slotBtnAdd2QPressed();
    void slotRepeatLastCommand();
    void slotEnabledQueue(bool q_is_enabled);
    void slotEnabledQueue();
    // The HTML and tab-separated copy of the selected cells (Ctrl+C).
    void copyToClipBoard();
    void updateButtons();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QList<int> selectedRowNumbers() const;

    QPushButton *m_btnToQueue = nullptr;
    QPushButton *m_btnRepeat = nullptr;
    bool m_queueEnabled = true;
    QString m_repeatFile = QStringLiteral("resource/cmd_repeat.txt");
};
