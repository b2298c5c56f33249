#pragma once

#include "operator_file_choices.h"
#include "packet_edit_layout.h"
#include "za_dock_widget.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>

class OperatorDialogs;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QWheelEvent;
class TelbusTableRecord;
class TreeItem;

// The field editor: one message at a time, a packet template of the command tree or a record of
// a table, with its addresses and one editor per field. Builds commands from the edited values
// for the queue, the schedule and the server, and writes edits back into the table row shown.
class TelbusFieldsZADockWidget : public ZADockWidget
{
    Q_OBJECT

public:
    using RecordPtr = QSharedPointer<TelbusTableRecord>;

    explicit TelbusFieldsZADockWidget(const QString &title, QWidget *parent = nullptr,
                                      Qt::WindowFlags flags = Qt::WindowFlags());
    ~TelbusFieldsZADockWidget() override;

    // Governs "Create" from the next template or record shown.
    void setQueueEnabled(bool enabled) { m_queueEnabled = enabled; }
    bool isQueueEnabled() const { return m_queueEnabled; }
    void setOperatorDialogs(OperatorDialogs *dialogs) { m_dialogs = dialogs; }
    void setClock(PacketEditLayout::Clock clock) { m_clock = std::move(clock); }

    // The layout's own record, built from the editors for sending; empty when it cannot be.
    RecordPtr buildCommand();

    PacketEditLayout *fieldLayout() const { return m_fieldLayout.data(); }
    TreeItem *currentItem() const { return m_currentItem; }
    RecordPtr currentRecord() const { return m_currentRecord; }
    QObject *recordOwner() const { return m_recordOwner; }
    QGroupBox *mainGroup() const { return m_mainGroup; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    QLabel *sourceLabel() const { return m_sourceLabel; }
    QLabel *destinationLabel() const { return m_destinationLabel; }
    QLineEdit *sourceEdit() const { return m_sourceEdit; }
    QLineEdit *destinationEdit() const { return m_destinationEdit; }
    QLineEdit *messageIdEdit() const { return m_messageIdEdit; }
    QPushButton *updateButton() const { return m_updateButton; }
    QPushButton *createButton() const { return m_createButton; }
    QPushButton *scheduleButton() const { return m_scheduleButton; }
    QPushButton *serverButton() const { return m_serverButton; }
    // The "Add to rack" menu of the fields (the caller owns it); null when no command builds.
    QMenu *createContextMenu();

signals:
    void signalCmd2QueSend(QSharedPointer<TelbusTableRecord> cmd_ptr);
    void signalAck2QueAdd(QSharedPointer<TelbusTableRecord> cmd_ptr);
    void signalCmd2ScheduleSend(QSharedPointer<TelbusTableRecord> rec_ptr);
    void signalCmdInQueUpdate(QSharedPointer<TelbusTableRecord> rec_ptr, QObject *pSender);
    void signalCmd2ServerSend(QSharedPointer<TelbusTableRecord> rec_ptr);
    void signalAdd2Graph(QMenu *menu, TreeItem *item, uint recId);
    void signalAddCommand2Button(QMenu *menu, QList<TelbusTableRecord *> queList);

public slots:
    void slotUpdateFromTreeItem(TreeItem *item);
    // owner: the owner of the model that holds rec; an update goes back to that model only.
    void slotUpdateFromTableRecord(QSharedPointer<TelbusTableRecord> rec, bool is_updateable = true,
                                   QObject *pSender = nullptr);
    void slotPrepareCmd2Que();
    void slotPrepareCmd2QueACK();
    void slotPrepareCmd2Schedule();
    void slotPrepareCmd2Server();
    void slotUpdateCmdInQue();
    void slotAdd2Graph(QMenu *menu, TreeItem *item, uint recId);
    void slotHandleContextMenu(const QPoint &pos);
    // Wired to the History's incoming records; acknowledgements are matched elsewhere.
    void slotAnalyzeReceivedACK(QSharedPointer<TelbusTableRecord> msg_ptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Header
    {
        quint16 src = 0;
        quint16 dst = 0;
        quint16 msgId = 0;
    };

    void buildWidgets();
    void createShortcuts();
    // A new, empty field area; the old one goes once the events of this turn are done.
    PacketEditLayout *newFieldArea(bool withLayout);
    bool sameAsShown(const RecordPtr &rec, bool updatable, QObject *owner) const;
    void showAddresses(quint32 src, quint32 dst, quint32 msgId);
    // The three edits read back; refused (with a message) when one is not a 16-bit number.
    bool readHeader(Header *header) const;
    static void applyHeader(TelbusTableRecord *rec, const Header &header);
    // Encodes the record's field values; a packet that cannot be encoded is named in a warning.
    static bool encodeOrWarn(TelbusTableRecord *rec);
    bool layoutHasRecord() const;
    int layoutPacketType() const;

    QGroupBox *m_mainGroup = nullptr;
    QGroupBox *m_addressPanel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    QLabel *m_sourceLabel = nullptr;
    QLabel *m_destinationLabel = nullptr;
    QLabel *m_messageIdLabel = nullptr;
    QLineEdit *m_sourceEdit = nullptr;
    QLineEdit *m_destinationEdit = nullptr;
    QLineEdit *m_messageIdEdit = nullptr;
    QScrollArea *m_fieldArea = nullptr;
    QPointer<QGroupBox> m_fieldsGroup;
    QGroupBox *m_buttonPanel = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_scheduleButton = nullptr;
    QPushButton *m_serverButton = nullptr;

    QPointer<PacketEditLayout> m_fieldLayout;
    TreeItem *m_currentItem = nullptr;
    RecordPtr m_currentRecord;
    QObject *m_recordOwner = nullptr;
    // What was shown of the current record, so showing the same row again rebuilds nothing.
    bool m_showingRecord = false;
    quint32 m_shownRecordId = 0;
    QByteArray m_shownMessage;
    // Set only while this dock's own server send is being delivered: a table update that the
    // send causes is not the operator's choice and changes nothing here.
    bool m_deliveringSend = false;
    bool m_queueEnabled = false;
    RecordPtr m_menuCommand;
    OperatorDialogs *m_dialogs = nullptr;
    OperatorFileChoices m_fileChoices;
    PacketEditLayout::Clock m_clock;
};
