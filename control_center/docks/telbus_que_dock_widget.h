#pragma once

#include "i_editable_table.h"

#include <QMetaObject>
#include <QModelIndex>
#include <QSharedPointer>

class QKeyEvent;
class QPushButton;
class QShortcut;
class QueueAutoSend;
#include "telbus_table_record.h"

// The "Queue" dock: the operator lines commands up and sends them one by one (Send, Return,
// Enter), sends a copy of a row (Ctrl+T, only while this dock has the focus), or lets the queue
// engine send the whole table by its send times (AutoSend, Pause, Stop). Everything sent leaves
// through signalSendFromQue. The table logic lives in QueueAutoSend.
class TelbusQueDockWidget : public i_EditableTable
{
    Q_OBJECT
public:
    TelbusQueDockWidget(const QString &title, QSharedPointer<TelbusTableModel> model,
                        QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // A run still going ends here and is reported as not completed.
    ~TelbusQueDockWidget() override;

    int queueTimer() const;
    void setQueueTimer(int ms);
    QueueAutoSend *autoSender() const { return m_auto; }
    bool isRunning() const;
    bool isPaused() const;

    QPushButton *sendButton() const { return m_btnSend; }
    QPushButton *autoSendButton() const { return m_btnAutoSend; }
    QPushButton *stopButton() const { return m_btnStop; }
    QShortcut *sendCopyShortcut() const { return m_sendCopy; }

    void setupColumns();
    void enableEditButtons();

signals:
    void signalSendFromQue(QSharedPointer<TelbusTableRecord> cmd_ptr);
    // An automatic run ended: true only when every command went out and every reply came.
    void signalQueueCompleted(bool success);

public slots:
    void slotBtnSendPressed();
    // Starts a run (true), or pauses the running one (false); false when validation refuses.
    bool slotBtnAutoSendPressed();
    void slotAnalyzeForProperACK(QSharedPointer<TelbusTableRecord> msg_ptr);
    void slotBtnSendCopyPressed();
    void slotUpdateButtons(QModelIndex index);
    void slotPauseAutoSend();
    void slotStopAutoSend();
    void slotRedirectFromAutosend(QSharedPointer<TelbusTableRecord> cmd_ptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onRunningChanged(bool running);
    void bindRowPress();

    QPushButton *m_btnSend = nullptr;
    QPushButton *m_btnAutoSend = nullptr;
    QPushButton *m_btnStop = nullptr;
    QShortcut *m_sendCopy = nullptr;
    QueueAutoSend *m_auto = nullptr;
    QMetaObject::Connection m_rowPress;
};
