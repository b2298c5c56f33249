// The firmware manager dialog's choices and buttons.

#include "firmware_image.h"
#include "firmware_settings_check.h"
#include "operator_dialogs.h"
#include "outside_text.h"
#include "telbus_data_model.h"
#include "telbus_field_record.h"
#include "telbus_fw_manager_dialog.h"
#include "telbus_mem_access_desc.h"
#include "telbus_memory_desc.h"
#include "telbus_packet_record.h"
#include "tree_item.h"
#include "tree_model.h"
#include "tree_proxy_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

namespace {

// Selects the entry of exactly that text; none matching leaves the list without a current one.
void selectText(QComboBox *list, const QString &text)
{
    // findText gives -1 when nothing matches, and index -1 clears the current entry.
    list->setCurrentIndex(list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

} // namespace

// Builds the source index from the root down, maps it through the proxy and selects it both in the
// combo box and in its tree view, then runs the device slot directly, since none of these calls
// emits activated.
void TelbusFWManagerDialog::chooseDevice(TreeItem *node)
{
    // The index from the root down: the map is nested several levels deep.
    QList<TreeItem *> chain;
    // Collects the node and its ancestors below the root, the top one first; a null node gives an
    // empty chain.
    for (TreeItem *i = node; i && i != m_tree->rootItem(); i = i->parentItem())
        chain.prepend(i);
    QModelIndex source;
    for (TreeItem *i : qAsConst(chain))
        source = m_tree->index(i->row(), 0, source);
    const QModelIndex index = m_proxy->mapFromSource(source);
    // setCurrentIndex takes a row of the root index, so the root moves to the node's parent for
    // the call and then back to the top, so the drop-down still shows the whole map.
    m_device->setRootModelIndex(index.parent());
    m_device->setCurrentIndex(index.row());
    m_device->setRootModelIndex(QModelIndex());
    // slotDeviceSelected reads the node from this view's current index.
    m_deviceView->setCurrentIndex(index);
    slotDeviceSelected(index.row());
}

// Clears only the shown choice; m_selected and the memory list keep what they held.
void TelbusFWManagerDialog::resetDeviceChoice()
{
    m_device->setRootModelIndex(QModelIndex());
    m_device->setCurrentIndex(0);
    m_device->setEditText(QString());
}

// The index argument is a row of the combo box's root only, so the chosen node is taken from the
// tree view's current index instead.
void TelbusFWManagerDialog::slotDeviceSelected(int)
{
    // Cleared before the checks, so a refused node leaves both command lists empty.
    m_updateCmd->clear();
    m_writeCmd->clear();
    TreeItem *node = m_tree->itemFromIndex(m_proxy->mapToSource(m_deviceView->currentIndex()));
    if (node && node->isPacketLeaf())
        node = node->parentItem(); // a packet stands for its device
    // Only a node with a nonzero device address counts as a unit; the root, a missing node or any
    // node with address 0 resets the choice.
    if (!node || node == m_tree->rootItem() || node->device.DevAddress == 0) {
        resetDeviceChoice();
        return;
    }
    m_selected = node;
    // The combo box shows the text of a row of its root, not of the nested node chosen.
    m_device->setEditText(node->data(0).toString());
    // Both lists get every child of the device, each with its row as item data, which fillFields
    // uses to find the packet again; the third packet, for example, gets data 2.
    for (int i = 0; i < node->childCount(); ++i) {
        const QString text = node->child(i)->data(0).toString();
        m_writeCmd->addItem(text, i);
        m_updateCmd->addItem(text, i);
    }
    const QString model = node->device.DevModel;
    TelbusDataModel *descriptions = m_tree->dataModel();
    // Without a data model the list is empty and the operator is told, as for a model without
    // memory blocks.
    m_memoryBlocks = descriptions ? descriptions->memoryBlocks(model) : QList<TelbusMemoryDesc *>();
    m_memory->clear();
    for (int i = 0; i < m_memoryBlocks.size(); ++i)
        m_memory->addItem(m_memoryBlocks[i]->MemName, i);
    if (m_memoryBlocks.isEmpty() && m_dialogs)
        m_dialogs->information(
            tr("Memory map not found"),
            tr("Memory map description was not found for device %1").arg(OutsideText::escaped(model)) + '\n');
    applyAccessDefaults(node);
}

// Uses only the first access description of the model. Each default is applied only when it is
// set, and a command not found is reported while the remaining defaults are still applied.
void TelbusFWManagerDialog::applyAccessDefaults(TreeItem *node)
{
    const QString model = node->device.DevModel;
    const QList<TelbusMemAccessDesc *> accesses =
        m_tree->dataModel() ? m_tree->dataModel()->memAccesses(model) : QList<TelbusMemAccessDesc *>();
    const auto inform = [this](const QString &text) {
        if (m_dialogs)
            m_dialogs->information(tr("Memory descriptor not found"), text + '\n');
    };
    if (accesses.isEmpty()) {
        inform(tr("Memory access description block was not found for device %1")
                   .arg(OutsideText::escaped(model)));
        return;
    }
    const TelbusMemAccessDesc *a = accesses.first();
    const uint address = uint(node->device.DevAddress);
    // The packet is looked up by the unit's address and the command the description names; its
    // name is what the command lists show.
    if (TreeItem *leaf = m_tree->findPacketItem(address, a->WriteMemCmd)) {
        selectText(m_writeCmd, leaf->data(0).toString());
        // Selecting from code emits no activated, so the field lists are filled here, before the
        // field names below are picked from them.
        slotWriteCmdSelected(m_writeCmd->currentIndex());
    } else {
        inform(tr("Write memory command %1 not found for device %2")
                   .arg(a->WriteMemCmd)
                   .arg(OutsideText::escaped(model)));
    }
    if (!a->DefaultWriteMem.isEmpty()) {
        selectText(m_memory, a->DefaultWriteMem);
        // The same holds for the memory block, whose slot sets both address edits.
        slotMemorySelected(m_memory->currentIndex());
    }
    const auto selectIf = [](QComboBox *list, const QString &text) {
        if (!text.isEmpty())
            selectText(list, text);
    };
    selectIf(m_addrField, a->WriteMemAddrFld);
    selectIf(m_sizeField, a->WriteMemSizeFld);
    selectIf(m_dataField, a->WriteMemDataFld);
    // Zero stands for no value and leaves the edit as it was.
    if (a->WriteMemBlockSz != 0)
        m_blockSize->setText(QString::number(a->WriteMemBlockSz));
    if (a->WriteMemPause != 0)
        m_repeatTime->setText(QString::number(a->WriteMemPause));
    if (TreeItem *leaf = m_tree->findPacketItem(address, a->FWUpdateCmd)) {
        selectText(m_updateCmd, leaf->data(0).toString());
        slotFwUpdateCmdSelected(m_updateCmd->currentIndex());
    } else {
        inform(tr("Firmware update command %1 not found for device %2")
                   .arg(a->FWUpdateCmd)
                   .arg(OutsideText::escaped(model)));
    }
    selectIf(m_fwAddrField, a->FWUpdAddrFld);
    selectIf(m_fwSizeField, a->FWUpdSizeFld);
    selectIf(m_fwCrcField, a->FWUpdCrc32Fld);
}

// Each field name of the packet goes into every list, and list i starts on field i: with fields A,
// B, C the address, size and data lists start on A, B and C, and with only two fields the third
// list has no current entry.
void TelbusFWManagerDialog::fillFields(QComboBox *commands, QSharedPointer<TelbusPacketRecord> *copy,
                                       const QList<QComboBox *> &fieldLists)
{
    // Without a chosen device the lists and the copy keep what they held.
    if (!m_selected)
        return;
    for (QComboBox *list : fieldLists)
        list->clear();
    // Reset before the lookup, so a missing command leaves the copy null.
    copy->reset();
    bool ok = false;
    const int child = commands->currentData().toInt(&ok);
    TreeItem *leaf = ok ? m_selected->child(child) : nullptr;
    if (!leaf || !leaf->packet)
        return;
    *copy = QSharedPointer<TelbusPacketRecord>::create(*leaf->packet);
    for (const TelbusFieldRecord *f : (*copy)->fieldList())
        for (QComboBox *list : fieldLists)
            list->addItem(f->FldName);
    for (int i = 0; i < fieldLists.size(); ++i)
        fieldLists[i]->setCurrentIndex(i < fieldLists[i]->count() ? i : -1);
}

void TelbusFWManagerDialog::slotWriteCmdSelected(int)
{
    fillFields(m_writeCmd, &m_writeCommand, {m_addrField, m_sizeField, m_dataField});
}

void TelbusFWManagerDialog::slotFwUpdateCmdSelected(int)
{
    fillFields(m_updateCmd, &m_updateCommand, {m_fwAddrField, m_fwSizeField, m_fwCrcField});
}

// Shows the chosen block's address in unpadded hex in both the write base address and the firmware
// address: a MemAddr of 134217728 gives "0x8000000".
void TelbusFWManagerDialog::slotMemorySelected(int)
{
    bool ok = false;
    const int i = m_memory->currentData().toInt(&ok);
    // Ignored when no entry is current or its data does not index m_memoryBlocks.
    if (!ok || i < 0 || i >= m_memoryBlocks.size())
        return;
    const QString text = QStringLiteral("0x%1").arg(m_memoryBlocks[i]->MemAddr, 0, 16);
    m_baseAddress->setText(text);
    m_fwAddress->setText(text);
}

// Refuses, with the same message, a file it cannot open or one larger than
// TelbusFWManager::MaxFileSize. On success it fills the firmware size and checksum from the whole
// content and sets the path last, so a refused file leaves every field as it was.
void TelbusFWManagerDialog::slotHandleFileDialog()
{
    if (!m_dialogs)
        return;
    const QString path =
        m_dialogs->openFileName(tr("File to send"), m_file->text(), tr("Binary (*.bin);;All files (*.*)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > TelbusFWManager::MaxFileSize) {
        m_dialogs->critical(tr("Telbus firmware manager"),
                            tr("Can't open file %1").arg(OutsideText::escaped(path)));
        return;
    }
    const QByteArray content = file.readAll();
    m_fwSize->setText(QString::number(content.size()));
    // The checksum is padded to eight hex digits: a CRC of 0xABCD shows as "0x0000abcd".
    m_fwCrc->setText(QStringLiteral("0x%1").arg(FirmwareImage::crc32(content), 8, 16, QLatin1Char('0')));
    m_file->setText(path);
}

// A refused operation goes to the error log and the message window, where it stays on record.
bool TelbusFWManagerDialog::failed(const QString &message, const QString &operation, CodePlace place)
{
    // Both lines go out at critical level, the message first; the result is always false.
    place.logger().critical().noquote() << message;
    place.logger().critical().noquote() << operation;
    return false;
}

// Gathers the raw entries and indices into the check's inputs; the memory block goes in only when
// a valid one is chosen. The check starts from the engine's current write settings, so values it
// does not set keep theirs, and only a passing check reaches the engine.
bool TelbusFWManagerDialog::checkWriteSettings()
{
    FirmwareSettingsCheck::WriteInputs in;
    in.writeCommand = m_writeCommand;
    in.addressIndex = m_addrField->currentIndex();
    in.sizeIndex = m_sizeField->currentIndex();
    in.dataIndex = m_dataField->currentIndex();
    in.fileName = m_file->text();
    in.blockSize = m_blockSize->text();
    in.writePeriod = m_repeatTime->text();
    in.eraseSeconds = m_eraseTime->text();
    in.firstBlock = m_firstBlock->text();
    in.baseAddress = m_baseAddress->text();
    in.deleteTempFiles = m_deleteTemp->isChecked();
    bool ok = false;
    const int block = m_memory->currentData().toInt(&ok);
    if (ok && block >= 0 && block < m_memoryBlocks.size()) {
        in.hasMemoryBlock = true;
        in.memoryName = m_memoryBlocks[block]->MemName;
        in.memoryAddress = m_memoryBlocks[block]->MemAddr;
        in.memorySize = m_memoryBlocks[block]->MemSize;
    }
    FirmwareWriteSettings settings = m_engine ? m_engine->writeSettings() : FirmwareWriteSettings();
    QString error;
    if (!FirmwareSettingsCheck::checkWrite(in, &settings, &error)) {
        m_lastCheckError = error;
        return false;
    }
    if (m_engine) {
        m_engine->setWriteSettings(settings);
        // The device follows only when one was chosen; otherwise the engine keeps the device it
        // had.
        if (m_selected)
            m_engine->setDevice(m_selected->device);
    }
    return true;
}

bool TelbusFWManagerDialog::checkUpdateSettings()
{
    FirmwareSettingsCheck::UpdateInputs in;
    in.updateCommand = m_updateCommand;
    in.addressIndex = m_fwAddrField->currentIndex();
    in.sizeIndex = m_fwSizeField->currentIndex();
    in.checksumIndex = m_fwCrcField->currentIndex();
    in.address = m_fwAddress->text();
    in.size = m_fwSize->text();
    in.checksum = m_fwCrc->text();
    in.writeCommand = m_writeCommand;
    in.writeAddressIndex = m_addrField->currentIndex();
    // Unlike the write settings, these start from defaults, so every update value comes from the
    // check.
    FirmwareUpdateSettings settings;
    QString error;
    if (!FirmwareSettingsCheck::checkUpdate(in, &settings, &error)) {
        m_lastCheckError = error;
        return false;
    }
    if (m_engine) {
        m_engine->setUpdateSettings(settings);
        if (m_selected)
            m_engine->setDevice(m_selected->device);
    }
    return true;
}

// Erase is checked against the write settings, which carry the erase time.
void TelbusFWManagerDialog::slotFWErasePressed()
{
    if (!checkWriteSettings())
        failed(m_lastCheckError, tr("firmware update operation aborted"));
    else if (m_engine)
        m_engine->sendErase();
}

// Pausing needs no check; starting and resuming both check the settings again, so entries changed
// while paused are checked and handed to the engine before it resumes.
void TelbusFWManagerDialog::slotTransmitReleased()
{
    if (!m_engine)
        return;
    switch (m_engine->writeState()) {
    case TelbusFWManager::WriteState::Idle:
        if (!checkWriteSettings())
            failed(m_lastCheckError, tr("write operation aborted"));
        else
            m_engine->startWrite();
        break;
    case TelbusFWManager::WriteState::Sending:
        m_engine->pause();
        break;
    case TelbusFWManager::WriteState::Paused:
        if (!checkWriteSettings())
            failed(m_lastCheckError, tr("You are trying to start FW update with incorrect parameters!"));
        else
            m_engine->resume();
        break;
    }
}

// Boot mode must also pass the write settings check.
void TelbusFWManagerDialog::slotBootLdrEnter()
{
    if (!checkWriteSettings())
        failed(m_lastCheckError, tr("write operation aborted"));
    else if (m_engine)
        m_engine->sendBootMode();
}

void TelbusFWManagerDialog::slotFWUpdatePressed()
{
    if (!checkUpdateSettings())
        failed(m_lastCheckError, tr("firmware update operation aborted"));
    else if (m_engine)
        m_engine->sendFirmwareUpdate();
}

// Also reached when the dialog is rejected.
void TelbusFWManagerDialog::slotCancelPressed()
{
    if (m_engine)
        m_engine->slotCancelPressed();
}
