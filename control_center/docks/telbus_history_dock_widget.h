#pragma once

#include "frame_records.h"
#include "i_read_only_table_widget.h"
#include "log_import_message.h"
#include "telbus_message.h"

#include <QBasicTimer>
#include <QDateTime>
#include <QModelIndex>
#include <QSharedPointer>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class TelbusTableModel;
class TelbusTableRecord;
class ToolBar;

// The History: every command sent and every message received, newest at the
// bottom. The intake of the gateway's message records: an echo of an own
// command marks its row Sent or Error tx, any other message becomes a record,
// filtered by the map, stored (within the depth) and announced.
class TelbusHistoryDockWidget : public i_ReadOnlyTableWidget
{
    Q_OBJECT

public:
    using RecordPtr = QSharedPointer<TelbusTableRecord>;
    using Clock = std::function<QDateTime()>;

    TelbusHistoryDockWidget(const QString &title, QSharedPointer<TelbusTableModel> model,
                            QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~TelbusHistoryDockWidget() override;

    // Received records take the local receipt time instead of the gateway's
    // (UseLocalTime).
    void setUseLocalTime(bool on) { m_useLocalTime = on; }
    bool useLocalTime() const { return m_useLocalTime; }
    // The UTC clock of the receipt time.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    void setRepaintTimer(bool on, int ms) override;

    void confirmSentRecord(const tgs_telbus_to_app_t &tgdMsg);
    void insertServerMessage(const telbus_message &msg, const QByteArray &data,
                             const tgs_telbus_to_app_t &tgdMsg, const QString &callsign);
    void insertTableRecord(const RecordPtr &record);
    void updateFreeCounter();

    int inCount() const { return m_inCount; }
    int outCount() const { return m_outCount; }
    int freeCount() const { return m_free; }
    QPushButton *enableButton() const { return m_enableButton; }
    QPushButton *showButton() const { return m_showButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    QPushButton *applyButton() const { return m_applyButton; }
    QLineEdit *depthEdit() const { return m_depthEdit; }
    QCheckBox *autoscrollBox() const { return m_autoscroll; }
    QCheckBox *repaintVisibleBox() const { return m_repaintVisible; }
    QLabel *inLabel() const { return m_inLabel; }
    QLabel *outLabel() const { return m_outLabel; }
    QLabel *freeLabel() const { return m_freeLabel; }

signals:
    void signalUserSelectionChanged(QModelIndex current, QModelIndex previous);
    // A record read back from a log (not live): for displays only. The model's
    // signalIncomingMsg, which feeds reply and acknowledgement matching, never
    // carries one.
    void signalImportedMsg(QSharedPointer<TelbusTableRecord> rec_ptr);

public slots:
    void slotIncreaseCounters(QSharedPointer<TelbusTableRecord> rec_ptr);
    void slotNewFromUDS(telbus_message msg, QByteArray data, tgs_telbus_to_app_t tgdMsg, QString callsign);
    void slotNewFromFile(telbus_message msg, QByteArray data, tgs_telbus_to_app_t tgdMsg, QString callsign);
    // A message of the log import: as slotNewFromFile, but a command whose outcome the log does
    // not hold (it was handed out for sending, no echo was logged) reads "Sending", not "Error tx".
    void takeImported(const LogImportMessage &m);
    void slotNewFromUTR(const QSharedPointer<TelbusTableRecord> &pRec);
    void slotCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    void slotButtonDepthPressed();
    void slotButtonShowPressed();
    void slotButtonEnablePressed();
    void slotDepthEditChanged(const QString &text);
    void slotMaxDepthChanged(uint maxDepth);
    void slotAutoscroll(bool checked);
    void slotAutoscroll();
    void slotRepaintVisibleChanged(bool state);
    void slotRepaintVisibleChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void buildLayout();
    void setupModel(const QSharedPointer<TelbusTableModel> &model);
    // Stores (within the depth) and announces a record that passed the intake's
    // checks.
    void takeRecord(const RecordPtr &record, bool trimFirst);
    // savedStatus: the status a saved History's row gave (LogImportMessage), or -1.
    void insertFromFile(const tgs_telbus_to_app_t &tgdMsg, const QByteArray &data, const QString &callsign,
                        bool outcomeKnown, int savedStatus);
    void announce(const RecordPtr &record);
    TelbusTableModel *model() const;

    QGroupBox *m_frameGroup = nullptr;
    QPushButton *m_enableButton = nullptr;
    QPushButton *m_showButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPushButton *m_applyButton = nullptr;
    QLineEdit *m_depthEdit = nullptr;
    QCheckBox *m_autoscroll = nullptr;
    QCheckBox *m_repaintVisible = nullptr;
    ToolBar *m_actionsBar = nullptr;
    ToolBar *m_filtersBar = nullptr;
    QLabel *m_freeLabel = nullptr;
    QLabel *m_outLabel = nullptr;
    QLabel *m_inLabel = nullptr;
    QMainWindow *m_innerWindow = nullptr;
    int m_outCount = 0;
    int m_inCount = 0;
    int m_free = 0;
    bool m_useLocalTime = false;
    QBasicTimer m_autoscrollTimer;
    Clock m_clock;
};
