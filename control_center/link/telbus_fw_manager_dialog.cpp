// The firmware manager dialog's widgets.

#include "telbus_fw_manager_dialog.h"

#include "tree_model.h"
#include "tree_proxy_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Both group boxes call this, so their label, widget and button columns start at the same widths
// and line up one above the other.
void setColumnWidths(QGridLayout *grid)
{
    grid->setColumnMinimumWidth(0, 180);
    grid->setColumnMinimumWidth(1, 320);
    grid->setColumnMinimumWidth(2, 160);
}

// The combo box closes its drop-down on any mouse release inside it; a release on a branch arrow
// only opens or closes that branch, so a device deep in the map can be reached with the mouse.
class BranchClickKeeper : public QObject
{
public:
    // Parented to the view, the filter is deleted with it; it is installed on the view's viewport,
    // which receives the view's mouse events.
    explicit BranchClickKeeper(QTreeView *view) : QObject(view), m_view(view) {}

protected:
    // Swallows a release only when it lands on a node that has children and lies left of that
    // node's item rectangle, the indentation that holds the branch arrow; every other release,
    // including one on a device's text, goes on to the combo box, which then closes and takes the
    // row.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        const QModelIndex index = m_view->indexAt(pos);
        if (!index.isValid() || !m_view->model()->hasChildren(index) ||
            pos.x() >= m_view->visualRect(index).left())
            return false;
        // Styles that open a branch on release leave it to this release, which the view never sees.
        if (m_view->style()->styleHint(QStyle::SH_ListViewExpand_SelectMouseType, nullptr, m_view) ==
            QEvent::MouseButtonRelease)
            m_view->setExpanded(index, !m_view->isExpanded(index));
        // Returning true keeps the release from the combo box, so its drop-down stays open.
        return true;
    }

private:
    QTreeView *m_view;
};

// An empty tip leaves the button without a tool tip.
QPushButton *button(const QString &text, const QString &tip, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

} // namespace

// With a null engine nothing is connected, and the button slots do nothing beyond their checks.
TelbusFWManagerDialog::TelbusFWManagerDialog(TreeModel *tree, TelbusFWManager *engine,
                                             OperatorDialogs *dialogs, QWidget *parent)
    : QDialog(parent), m_tree(tree), m_engine(engine), m_dialogs(dialogs)
{
    // The widgets must exist before the engine's signals are connected to the status label.
    createDialog();
    if (engine) {
        connect(engine, &TelbusFWManager::statusChanged, m_status, &QLabel::setText);
        connect(engine, &TelbusFWManager::writeStateChanged, this, &TelbusFWManagerDialog::showWriteState);
    }
}

TelbusFWManagerDialog::~TelbusFWManagerDialog() = default;

void TelbusFWManagerDialog::createDialog()
{
    setWindowTitle(tr("Telbus firmware manager"));
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(createWriteGroup());
    layout->addWidget(createUpdateGroup());
    auto *statusRow = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_abort = button(tr("Abort"), QString(), this);
    m_abort->setFixedWidth(60);
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    statusRow->addWidget(m_abort);
    layout->addLayout(statusRow);

    // activated comes only from the user's choice, not from setCurrentIndex, so code that selects
    // an entry calls the matching slot itself, as chooseDevice and applyAccessDefaults do.
    connect(m_device, QOverload<int>::of(&QComboBox::activated), this,
            &TelbusFWManagerDialog::slotDeviceSelected);
    connect(m_memory, QOverload<int>::of(&QComboBox::activated), this,
            &TelbusFWManagerDialog::slotMemorySelected);
    connect(m_writeCmd, QOverload<int>::of(&QComboBox::activated), this,
            &TelbusFWManagerDialog::slotWriteCmdSelected);
    connect(m_updateCmd, QOverload<int>::of(&QComboBox::activated), this,
            &TelbusFWManagerDialog::slotFwUpdateCmdSelected);
    connect(m_select, &QPushButton::released, this, &TelbusFWManagerDialog::slotHandleFileDialog);
    connect(m_erase, &QPushButton::released, this, &TelbusFWManagerDialog::slotFWErasePressed);
    connect(m_transmit, &QPushButton::released, this, &TelbusFWManagerDialog::slotTransmitReleased);
    connect(m_boot, &QPushButton::released, this, &TelbusFWManagerDialog::slotBootLdrEnter);
    connect(m_burn, &QPushButton::released, this, &TelbusFWManagerDialog::slotFWUpdatePressed);
    // Abort acts on press, the other buttons on release.
    connect(m_abort, &QPushButton::pressed, this, &TelbusFWManagerDialog::slotCancelPressed);
    // Closing the dialog with Escape or its close box stops the engine just as Abort does.
    connect(this, &QDialog::rejected, this, &TelbusFWManagerDialog::slotCancelPressed);
}

QWidget *TelbusFWManagerDialog::createWriteGroup()
{
    auto *group = new QGroupBox(tr("Write memory settings"), this);
    auto *grid = new QGridLayout(group);
    setColumnWidths(grid);
    const auto label = [grid, group](int row, const QString &text) {
        grid->addWidget(new QLabel(text, group), row, 0);
    };

    label(0, tr("File: "));
    m_file = new QLineEdit(group);
    m_select = button(tr("Select..."), tr("Select firmware file"), group);
    grid->addWidget(m_file, 0, 1);
    grid->addWidget(m_select, 0, 2);

    label(1, tr("Device: "));
    m_device = new QComboBox(group);
    // The proxy sits between the map and the combo box, and the tree view replaces the combo box's
    // flat list so nested nodes show as branches.
    m_proxy = new TreeProxyModel(this);
    m_proxy->setSourceModel(m_tree);
    m_deviceView = new QTreeView(m_device);
    m_deviceView->setHeaderHidden(true);
    m_device->setModel(m_proxy);
    m_device->setView(m_deviceView);
    m_deviceView->viewport()->installEventFilter(new BranchClickKeeper(m_deviceView));
    // An editable combo box with a read-only line edit lets slotDeviceSelected show the name of a
    // nested node, which the combo box alone would not show, while the operator still cannot type
    // in it.
    m_device->setEditable(true);
    m_device->lineEdit()->setReadOnly(true);
    // The upper levels of the map are open in the drop-down from the start.
    m_deviceView->expandToDepth(2);
    // Starts with no device shown, as resetDeviceChoice leaves it.
    m_device->setEditText(QString());
    grid->addWidget(m_device, 1, 1);

    const auto combo = [grid, group, &label](int row, const QString &text) {
        label(row, text);
        auto *c = new QComboBox(group);
        grid->addWidget(c, row, 1);
        return c;
    };
    m_memory = combo(2, tr("Memory select: "));
    m_writeCmd = combo(3, tr("Write memory command: "));
    m_addrField = combo(4, tr("Base address field: "));
    // The base address sits in the third column of the address field's row; slotMemorySelected
    // overwrites it with the chosen block's address.
    m_baseAddress = new QLineEdit(QStringLiteral("0x00"), group);
    grid->addWidget(m_baseAddress, 4, 2);
    m_sizeField = combo(5, tr("Size of data field: "));
    m_dataField = combo(6, tr("Data buffer field: "));

    const auto edit = [grid, group, &label](int row, const QString &text, const QString &value) {
        label(row, text);
        auto *e = new QLineEdit(value, group);
        grid->addWidget(e, row, 1);
        return e;
    };
    // Row 7 stays empty. Block size and repeat time here are starting values that
    // applyAccessDefaults replaces when the unit's access description gives nonzero ones.
    m_blockSize = edit(8, tr("Block size, bytes: "), QStringLiteral("2048"));
    m_boot = button(tr("Boot mode"), tr("Sends command to unit to enter the Bootloader Mode"), group);
    grid->addWidget(m_boot, 8, 2);
    m_eraseTime = edit(9, tr("Erase time, sec: "), QStringLiteral("16"));
    m_erase = button(
        tr("Erase Flash"),
        tr("Sends command to unit to erase Flash memory. Flash must be erased before write new data"), group);
    grid->addWidget(m_erase, 9, 2);
    m_repeatTime = edit(10, tr("Repeat time, ms: "), QStringLiteral("1000"));
    m_transmit = button(tr("Transmit file"), tr("Generate packets and start transmition to unit"), group);
    grid->addWidget(m_transmit, 10, 2);
    m_firstBlock = edit(11, tr("Transmit since packet number: "), QStringLiteral("0"));
    label(12, tr("Delete temp files: "));
    m_deleteTemp = new QCheckBox(group);
    // Temp files are deleted unless the operator clears this box.
    m_deleteTemp->setChecked(true);
    grid->addWidget(m_deleteTemp, 12, 1);
    return group;
}

QWidget *TelbusFWManagerDialog::createUpdateGroup()
{
    auto *group = new QGroupBox(tr("Update firmware settings"), this);
    auto *grid = new QGridLayout(group);
    setColumnWidths(grid);
    // Builds one row of label and field list; when edit is given, a line edit also goes into the
    // third column and is stored through that pointer, while nullptr leaves the row without one,
    // as for the command row.
    const auto row = [grid, group](int r, const QString &text, QLineEdit **edit) {
        grid->addWidget(new QLabel(text, group), r, 0);
        auto *c = new QComboBox(group);
        grid->addWidget(c, r, 1);
        if (edit) {
            *edit = new QLineEdit(group);
            grid->addWidget(*edit, r, 2);
        }
        return c;
    };
    m_updateCmd = row(0, tr("Firmware update command: "), nullptr);
    // These edits are filled elsewhere: the address by slotMemorySelected, the size and checksum
    // by slotHandleFileDialog.
    m_fwAddrField = row(1, tr("Firmware address field: "), &m_fwAddress);
    m_fwSizeField = row(2, tr("Firmware size field: "), &m_fwSize);
    m_fwCrcField = row(3, tr("Firmware checksum field: "), &m_fwCrc);
    m_burn = button(tr("Burn"), QString(), group);
    grid->addWidget(m_burn, 4, 2);
    return group;
}

// One button serves three states: slotTransmitReleased starts, pauses or resumes by the engine's
// state, and this keeps the button's text matching the state the engine announces.
void TelbusFWManagerDialog::showWriteState(TelbusFWManager::WriteState state)
{
    switch (state) {
    case TelbusFWManager::WriteState::Idle:
        m_transmit->setText(tr("Transmit file"));
        break;
    case TelbusFWManager::WriteState::Sending:
        m_transmit->setText(tr("Pause"));
        break;
    case TelbusFWManager::WriteState::Paused:
        m_transmit->setText(tr("Resume"));
        break;
    }
}
