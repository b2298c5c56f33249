#pragma once

#include <QLayout>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QStyle>

#include <functional>

class OperatorDialogs;
class OperatorFileChoices;
class QMenu;
class TelbusFieldRecord;
class TelbusTableRecord;
class TreeItem;

// The field editors of one message: a flow layout of rows (name, spacer, editor, description),
// one per field of the packet description in ascending field id, over the layout's own copy of
// the record. updatePacketFields() reads the editors back into that copy.
class PacketEditLayout : public QLayout
{
    Q_OBJECT

public:
    using RecordPtr = QSharedPointer<TelbusTableRecord>;
    using Clock = std::function<QDateTime()>;

    explicit PacketEditLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1,
                              QWidget *parent = nullptr);
    ~PacketEditLayout() override;

    // The file chooser asks through dialogs; choices keeps the files picked in this run.
    void setOperatorDialogs(OperatorDialogs *dialogs) { m_dialogs = dialogs; }
    void setFileChoices(OperatorFileChoices *choices) { m_fileChoices = choices; }
    // The UTC clock of "Paste UTC" and "Set time when sending".
    void setClock(Clock clock) { m_clock = std::move(clock); }

    void setPacketFromTreeItem(TreeItem *leaf);
    void setPacketFromTableRecord(const TelbusTableRecord *source, bool updateable);

    RecordPtr record() const { return m_record; }
    bool isUpdateable() const { return m_updateable; }
    QWidget *editor(int fieldId) const { return m_editors.value(fieldId); }
    QList<int> fieldIds() const { return m_editors.keys(); }
    // The context menu of an editor (the caller owns it); null for a widget that is no editor.
    QMenu *createContextMenu(QWidget *editor);

    void addItem(QLayoutItem *item) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    int count() const override { return m_items.size(); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect &rect) override;
    int horizontalSpacing() const;
    int verticalSpacing() const;

signals:
    void signalAddField2Graph(QMenu *menu, TreeItem *item, uint fieldNum);

public slots:
    void slotOnActionPasteUtc();
    void slotHandleFileDialog();
    // 0 when every field was taken, -1 without a record, else the id plus 1 of the first field
    // refused (the record's values are then unchanged).
    int updatePacketFields();
    void slotHandleContextMenu(const QPoint &pos);
    void slotCheckBoxDumpCheck(int);

private:
    void buildRows();
    void clearRows();
    QWidget *createEditor(const TelbusFieldRecord &field, const QVariant &value, QWidget *row);
    QWidget *createTimeEditor(const TelbusFieldRecord &field, const QVariant &value, QWidget *row);
    QWidget *createFileEditor(const QString &text, QWidget *row);
    bool readField(const TelbusFieldRecord &field, QWidget *editor, QVariant *value);
    int arrangeItems(const QRect &rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric pm) const;
    int gap(int own, Qt::Orientation orientation) const;
    QDateTime now() const;

    RecordPtr m_record;
    bool m_updateable = false;
    QList<QLayoutItem *> m_items;
    QList<QPointer<QWidget>> m_rows;
    QMap<int, QWidget *> m_editors;
    QMap<int, QString> m_chosenFiles;
    int m_hSpace = -1;
    int m_vSpace = -1;
    QPointer<QWidget> m_menuEditor;
    OperatorDialogs *m_dialogs = nullptr;
    OperatorFileChoices *m_fileChoices = nullptr;
    Clock m_clock;
};
