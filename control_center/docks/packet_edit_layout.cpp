/*
 * Lays out one editor row per field of the current packet and reads the edited values back.
 * setPacketFromTreeItem or setPacketFromTableRecord fills m_record and rebuilds the rows. Each row
 * widget holds a name label, an editor chosen by field type and a description label, and m_editors
 * maps each field id to its editor. updatePacketFields later parses every editor into a copy of
 * the field values and stores them only if every field succeeds. The layout itself flows its row
 * widgets through FlowArrangement, taking spacing from the style when none is given.
 */
#include "packet_edit_layout.h"

#include "field_editor_values.h"
#include "flow_arrangement.h"
#include "for_time_t_widget.h"
#include "operator_dialogs.h"
#include "operator_file_choices.h"
#include "outside_text.h"
#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDebug>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>

namespace {

// A dynamic property that tags each editor with its field id.
const char *const FieldIdProperty = "fieldId";

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // names and descriptions come from files: never rich text
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

// Fields of these four types get a single-line text editor and are parsed back with textToValue.
bool isNumberType(int type)
{
    return type == TelbusFieldRecord::INT || type == TelbusFieldRecord::UINT ||
           type == TelbusFieldRecord::FLOAT || type == TelbusFieldRecord::DOUBLE;
}

} // namespace

PacketEditLayout::PacketEditLayout(int margin, int hSpacing, int vSpacing, QWidget *parent)
    : QLayout(parent), m_hSpace(hSpacing), m_vSpace(vSpacing),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setContentsMargins(margin, margin, margin, margin);
}

PacketEditLayout::~PacketEditLayout()
{
    // Deletes the row widgets and layout items this layout created.
    clearRows();
}

QDateTime PacketEditLayout::now() const
{
    return m_clock();
}

// ---- filling ----

void PacketEditLayout::setPacketFromTreeItem(TreeItem *leaf)
{
    if (!leaf)
        return;
    // An existing record is reused and reinitialised in place rather than replaced.
    if (m_record)
        m_record->initFromTreeItem(leaf);
    else
        m_record = RecordPtr::create(leaf);
    // A packet taken from the tree is never marked updateable.
    m_updateable = false;
    buildRows();
}

void PacketEditLayout::setPacketFromTableRecord(const TelbusTableRecord *source, bool updateable)
{
    if (!source)
        return;
    if (m_record)
        m_record->copyFrom(*source);
    else
        m_record = RecordPtr::create(*source);
    // The stamp id is copied from the source whichever branch built the record.
    m_record->packetHeader.stampId = source->packetHeader.stampId;
    m_updateable = updateable;
    buildRows();
}

void PacketEditLayout::clearRows()
{
    // The editors and chosen files are forgotten first. The items are deleted, and each row is
    // deleted through its QPointer, so a row already destroyed elsewhere is skipped.
    m_editors.clear();
    m_chosenFiles.clear();
    qDeleteAll(m_items);
    m_items.clear();
    for (const QPointer<QWidget> &row : qAsConst(m_rows))
        delete row.data();
    m_rows.clear();
}

void PacketEditLayout::buildRows()
{
    // A rebuild always starts empty; a record without a packet definition leaves no rows.
    clearRows();
    if (!m_record || !m_record->packetDef)
        return;
    for (const TelbusFieldRecord *field : m_record->packetDef->fieldList()) {
        auto *row = new QWidget(parentWidget());
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(plainLabel(field->FldName, row));
        rowLayout->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
        // A field id missing from fieldValues hands an invalid QVariant to the editor.
        QWidget *editor = createEditor(*field, m_record->fieldValues.value(int(field->id)), row);
        editor->setProperty(FieldIdProperty, field->id);
        rowLayout->addWidget(editor);
        // This id-to-editor map is how updatePacketFields, the context menu and the file dialog
        // find a field's editor.
        m_editors.insert(int(field->id), editor);
        rowLayout->addWidget(plainLabel(tr("  %1\n  (Offset: %2, Len: %3, Type: %4)")
                                            .arg(field->FldDesc)
                                            .arg(field->FldOffset)
                                            .arg(field->FldLen)
                                            .arg(field->typeDisplayName()),
                                        row));
        m_rows.append(row);
        // addWidget wraps the row in a layout item that arrives through addItem.
        addWidget(row);
    }
}

QWidget *PacketEditLayout::createEditor(const TelbusFieldRecord &field, const QVariant &value, QWidget *row)
{
    const QString text = field.valueToText(value);
    const int fontHeight = row->fontMetrics().height();
    // A number field gets a QLineEdit, read-only when FldEdit is false. Its custom context menu
    // adds Paste UTC and Add to plot.
    if (isNumberType(field.FldType)) {
        auto *edit = new QLineEdit(text, row);
        edit->setFixedSize(100, 2 * fontHeight);
        edit->setReadOnly(!field.FldEdit);
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this, &PacketEditLayout::slotHandleContextMenu);
        return edit;
    }
    switch (field.FldType) {
    case TelbusFieldRecord::BIT: {
        auto *box = new QCheckBox(row);
        box->setChecked(value.toBool());
        // A non-editable BIT box is not disabled. Instead, each click is undone by
        // slotCheckBoxDumpCheck, which toggles the box back.
        if (!field.FldEdit)
            connect(box, &QCheckBox::clicked, this, &PacketEditLayout::slotCheckBoxDumpCheck);
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this, &PacketEditLayout::slotHandleContextMenu);
        return box;
    }
    case TelbusFieldRecord::TIME_T:
        return createTimeEditor(field, value, row);
    case TelbusFieldRecord::FILE:
        return createFileEditor(text, row);
    default: {
        // STRING, DATA and unknown types; received text stays plain text.
        auto *edit = new QTextEdit(row);
        edit->setAcceptRichText(false);
        edit->setPlainText(text);
        edit->setFixedSize(100, 2 * fontHeight);
        // Non-editable text fields are disabled rather than made read-only.
        edit->setEnabled(field.FldEdit);
        return edit;
    }
    }
}

QWidget *PacketEditLayout::createTimeEditor(const TelbusFieldRecord &field, const QVariant &value,
                                            QWidget *row)
{
    auto *group = new QGroupBox(row);
    auto *groupLayout = new QHBoxLayout(group);
    auto *time = new ForTimeTWidget(group);
    groupLayout->addWidget(time);
    QDateTimeEdit *edit = time->dateTimeEdit();
    edit->setDisplayFormat(FieldEditorValues::timeDisplayFormat(field));
    edit->setDateTimeRange(FieldEditorValues::earliestTime(), FieldEditorValues::latestTime(field));
    // A value that means "set when sending" ticks the box and shows the current time, disabled.
    // Otherwise the stored time is shown and can be edited.
    if (FieldEditorValues::isSetWhenSending(value)) {
        time->checkBox()->setChecked(true);
        edit->setDateTime(now());
        edit->setEnabled(false);
    } else {
        edit->setDateTime(FieldEditorValues::timeOfValue(field, value));
        edit->setEnabled(true);
    }
    return group;
}

QWidget *PacketEditLayout::createFileEditor(const QString &text, QWidget *row)
{
    auto *group = new QGroupBox(row);
    auto *groupLayout = new QHBoxLayout(group);
    const int fontHeight = row->fontMetrics().height();
    // The path comes from the chooser only: typing or pasting one must not name a file to send.
    auto *edit = new QLineEdit(text, group);
    edit->setReadOnly(true);
    edit->setFixedSize(100, 2 * fontHeight);
    auto *button = new QPushButton(tr("File..."), group);
    button->setFixedSize(50, 2 * fontHeight);
    groupLayout->addWidget(edit);
    groupLayout->addWidget(button);
    // slotHandleFileDialog finds the field through the button's parent, the group box returned as
    // the editor.
    connect(button, &QPushButton::released, this, &PacketEditLayout::slotHandleFileDialog);
    return group;
}

// ---- reading back ----

int PacketEditLayout::updatePacketFields()
{
    // Returns -1 without a record, 0 when every field parsed, and otherwise the failing field's id
    // plus 1, so id 0 is not mistaken for success. For example, a bad value in field 3 returns 4
    // and nothing is stored.
    if (!m_record)
        return -1;
    // Works on a copy, so a failure partway through leaves m_record->fieldValues untouched.
    QMap<int, QVariant> values = m_record->fieldValues;
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        const int id = it.key();
        const TelbusFieldRecord *field = m_record->packetDef ? m_record->packetDef->field(id) : nullptr;
        if (!field) {
            qCritical().noquote() << tr("field not found in packet description!");
            return id + 1;
        }
        // Fields absent from the values, and types ordered after FILE, are not read back.
        if (!values.contains(id) || field->FldType > TelbusFieldRecord::FILE)
            continue;
        QVariant value = values.value(id);
        if (!readField(*field, it.value(), &value))
            return id + 1;
        values.insert(id, value);
    }
    m_record->fieldValues = values;
    return 0;
}

bool PacketEditLayout::readField(const TelbusFieldRecord &field, QWidget *editor, QVariant *value)
{
    if (isNumberType(field.FldType)) {
        auto *edit = qobject_cast<QLineEdit *>(editor);
        if (!edit)
            return true;
        // An emptied number field is read as 0, and the editor is set to show it.
        if (edit->text().isEmpty())
            edit->setText(QString::number(0));
        bool ok = false;
        const QVariant v = TelbusFieldRecord::textToValue(edit->text(), field.FldType, field.FldLen, &ok);
        if (!ok) {
            qCritical().noquote() << tr("field %1 has incompatible value (%2) for type %3")
                                         .arg(OutsideText::escaped(field.FldName),
                                              OutsideText::escaped(edit->text()),
                                              QString::fromLatin1(v.typeName()));
            // The bad text is selected in its editor, and returning false stops updatePacketFields
            // at this field.
            edit->selectAll();
            return false;
        }
        *value = v;
        return true;
    }
    switch (field.FldType) {
    case TelbusFieldRecord::STRING:
    case TelbusFieldRecord::DATA:
        if (auto *edit = qobject_cast<QTextEdit *>(editor)) {
            // STRING and DATA fields return true here whatever the conversion gives.
            bool ok = true;
            *value = TelbusFieldRecord::textToValue(edit->toPlainText(), field.FldType, field.FldLen, &ok);
        }
        return true;
    case TelbusFieldRecord::BIT:
        if (auto *box = qobject_cast<QCheckBox *>(editor))
            *value = box->isChecked();
        return true;
    case TelbusFieldRecord::TIME_T:
        // A ticked box means the time at read-back, not the time the editor was filled.
        if (auto *time = editor->findChild<ForTimeTWidget *>()) {
            const QDateTime t = time->checkBox()->isChecked() ? now() : time->dateTimeEdit()->dateTime();
            *value = FieldEditorValues::valueOfTime(field, t);
        }
        return true;
    case TelbusFieldRecord::FILE: {
        QString error;
        // fileValue gets the path chosen for this field in this editor and the run-wide choices.
        // When no value comes back, its error is logged and the read fails.
        const std::optional<QVariant> v = FieldEditorValues::fileValue(
            field, *value, m_chosenFiles.value(int(field.id)), m_fileChoices, &error);
        if (!v) {
            qCritical().noquote() << error;
            return false;
        }
        *value = *v;
        return true;
    }
    default:
        return true;
    }
}

// ---- editor actions ----

QMenu *PacketEditLayout::createContextMenu(QWidget *editor)
{
    // key() scans the map for the editor and gives -1 for a widget that is not a field editor, in
    // which case no menu is built.
    const int fieldNum = m_editors.key(editor, -1);
    if (!editor || fieldNum < 0)
        return nullptr;
    // Kept for Paste UTC, whose action fires after this method has returned.
    m_menuEditor = editor;
    QMenu *menu = nullptr;
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        menu = edit->createStandardContextMenu();
        QAction *paste = menu->addAction(tr("Paste UTC"));
        connect(paste, &QAction::triggered, this, &PacketEditLayout::slotOnActionPasteUtc);
    } else {
        // Other editors get an empty menu that will hold only the plot submenu.
        menu = new QMenu(editor);
    }
    menu->addSeparator();
    QMenu *plot = menu->addMenu(tr("Add to plot"));
    // Receivers fill the plot submenu during the emit, from the tree leaf (null without a record)
    // and the field id.
    emit signalAddField2Graph(plot, m_record ? m_record->treeLeaf : nullptr, uint(fieldNum));
    return menu;
}

void PacketEditLayout::slotHandleContextMenu(const QPoint &pos)
{
    auto *editor = qobject_cast<QWidget *>(sender());
    QMenu *menu = createContextMenu(editor);
    if (!menu)
        return;
    // Not exec(): the menu must not run an event loop of its own.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(editor->mapToGlobal(pos));
}

void PacketEditLayout::slotOnActionPasteUtc()
{
    // Through the QPointer, nothing happens if the editor was deleted since the menu opened.
    // Otherwise the current UTC time is written as seconds since the epoch.
    if (auto *edit = qobject_cast<QLineEdit *>(m_menuEditor.data()))
        edit->setText(QString::number(now().toSecsSinceEpoch()));
}

void PacketEditLayout::slotCheckBoxDumpCheck(int)
{
    // Flips the box back after a click, so a non-editable BIT keeps its value.
    if (auto *box = qobject_cast<QCheckBox *>(sender()))
        box->setChecked(!box->isChecked());
}

void PacketEditLayout::slotHandleFileDialog()
{
    auto *button = qobject_cast<QWidget *>(sender());
    // The button's parent is the group box that createFileEditor returned and m_editors holds.
    QWidget *group = button ? button->parentWidget() : nullptr;
    const int fieldId = m_editors.key(group, -1);
    auto *edit = group ? group->findChild<QLineEdit *>() : nullptr;
    if (fieldId < 0 || !edit || !m_dialogs)
        return;
    const QString path = m_dialogs->openFileName(tr("File to send"), edit->text(),
                                                 tr("Binary or text (*.bin *.tle *.txt);;All files (*.*)"));
    // An empty path leaves the field as it was.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << tr("Can't open file %1").arg(OutsideText::escaped(path));
        return;
    }
    // A file over 65535 bytes is refused before its path is recorded. For example, a 70000-byte
    // file logs the error and leaves the field unchanged.
    if (file.size() > 0xFFFF) {
        qCritical().noquote() << tr("File %1 is too large for one message (%2 bytes, at most 65535)")
                                     .arg(OutsideText::escaped(path))
                                     .arg(file.size());
        return;
    }
    edit->setText(path);
    // The path is kept both per field and in the run-wide choices; fileValue reads the file only
    // through these.
    m_chosenFiles.insert(fieldId, path);
    if (m_fileChoices)
        m_fileChoices->add(path);
}

// ---- the flow ----

void PacketEditLayout::addItem(QLayoutItem *item)
{
    // The layout owns the item; clearRows deletes it.
    m_items.append(item);
}

QLayoutItem *PacketEditLayout::takeAt(int index)
{
    // An index out of range returns null, as QLayout expects from takeAt.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int PacketEditLayout::heightForWidth(int width) const
{
    // Runs the arrangement in test mode on a zero-height rect, so sizes are computed but no
    // geometry is set.
    return arrangeItems(QRect(0, 0, width, 0), true);
}

QSize PacketEditLayout::minimumSize() const
{
    QSize size;
    // The minimum is the largest minimum among the items plus the margins, since the flow can
    // place each item on a line of its own.
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void PacketEditLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrangeItems(rect, false);
}

int PacketEditLayout::horizontalSpacing() const
{
    // A negative spacing means none was set, so the style's spacing for the parent is used
    // instead.
    return m_hSpace >= 0 ? m_hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int PacketEditLayout::verticalSpacing() const
{
    return m_vSpace >= 0 ? m_vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int PacketEditLayout::smartSpacing(QStyle::PixelMetric pm) const
{
    // A widget parent gives the style's pixel metric, a layout parent gives that layout's spacing,
    // and no parent gives -1, which gap then replaces.
    QObject *owner = parent();
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto *w = static_cast<QWidget *>(owner);
        return w->style()->pixelMetric(pm, nullptr, w);
    }
    return static_cast<QLayout *>(owner)->spacing();
}

int PacketEditLayout::gap(int own, Qt::Orientation orientation) const
{
    // For a negative value, the style's spacing between push buttons in that direction is used, or
    // 0 without a parent widget.
    if (own >= 0)
        return own;
    const QWidget *w = parentWidget();
    return w ? w->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation) : 0;
}

int PacketEditLayout::arrangeItems(const QRect &rect, bool testOnly) const
{
    const int hGap = gap(horizontalSpacing(), Qt::Horizontal);
    const int vGap = gap(verticalSpacing(), Qt::Vertical);
    QVector<QSize> sizes;
    sizes.reserve(m_items.size());
    // FlowArrangement places each item by its sizeHint, and places is indexed like m_items.
    for (const QLayoutItem *item : m_items)
        sizes.append(item->sizeHint());
    QVector<QRect> places;
    // The returned value is the height the flow needs within rect.
    const int height = FlowArrangement::arrange(rect, contentsMargins(), hGap, vGap, sizes, &places);
    if (!testOnly)
        for (int i = 0; i < m_items.size(); ++i)
            m_items.at(i)->setGeometry(places.at(i));
    return height;
}
