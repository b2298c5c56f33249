/*
 * Declares the dialog that turns the operator's choices into engine settings. Choosing a device
 * fills its command and memory lists, choosing a command fills that command's field lists from a
 * copy of its packet, and the unit's access description preselects defaults. Each button first
 * runs checkWriteSettings or checkUpdateSettings, which push the checked values and the device
 * into the engine, and only then calls the engine's operation. The engine's status and write state
 * come back through its signals to the status label and the transmit button. Every widget is
 * reachable through an accessor.
 */
#pragma once

#include "code_place.h"
#include "telbus_fw_manager.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class OperatorDialogs;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class TelbusMemoryDesc;
class TelbusPacketRecord;
class TreeItem;
class TreeModel;
class TreeProxyModel;

// The firmware manager's dialog: the unit, its memory block, the commands and fields of a
// memory write and of a firmware update, the file and the timings. Every value is checked when
// an operation starts (FirmwareSettingsCheck) and handed to the engine.
class TelbusFWManagerDialog : public QDialog
{
    Q_OBJECT
public:
    // The tree, engine and dialogs are not owned; the engine is held through a QPointer, so an
    // engine deleted elsewhere reads as null and the slots skip it.
    TelbusFWManagerDialog(TreeModel *tree, TelbusFWManager *engine, OperatorDialogs *dialogs,
                          QWidget *parent = nullptr);
    ~TelbusFWManagerDialog() override;

    // Chooses a node of the satellite map in the device list, as a click in its drop-down does.
    void chooseDevice(TreeItem *node);

    QComboBox *deviceList() const { return m_device; }
    QComboBox *memoryList() const { return m_memory; }
    QComboBox *writeCommandList() const { return m_writeCmd; }
    QComboBox *addressFieldList() const { return m_addrField; }
    QComboBox *sizeFieldList() const { return m_sizeField; }
    QComboBox *dataFieldList() const { return m_dataField; }
    QComboBox *updateCommandList() const { return m_updateCmd; }
    QComboBox *firmwareAddressFieldList() const { return m_fwAddrField; }
    QComboBox *firmwareSizeFieldList() const { return m_fwSizeField; }
    QComboBox *checksumFieldList() const { return m_fwCrcField; }
    QLineEdit *fileEdit() const { return m_file; }
    QLineEdit *baseAddressEdit() const { return m_baseAddress; }
    QLineEdit *blockSizeEdit() const { return m_blockSize; }
    QLineEdit *eraseTimeEdit() const { return m_eraseTime; }
    QLineEdit *repeatTimeEdit() const { return m_repeatTime; }
    QLineEdit *firstBlockEdit() const { return m_firstBlock; }
    QLineEdit *firmwareAddressEdit() const { return m_fwAddress; }
    QLineEdit *firmwareSizeEdit() const { return m_fwSize; }
    QLineEdit *checksumEdit() const { return m_fwCrc; }
    QCheckBox *deleteTempFilesCheck() const { return m_deleteTemp; }
    QPushButton *selectButton() const { return m_select; }
    QPushButton *bootButton() const { return m_boot; }
    QPushButton *eraseButton() const { return m_erase; }
    QPushButton *transmitButton() const { return m_transmit; }
    QPushButton *burnButton() const { return m_burn; }
    QPushButton *abortButton() const { return m_abort; }
    QLabel *statusLabel() const { return m_status; }

public slots:
    void slotDeviceSelected(int index);
    void slotMemorySelected(int index);
    void slotWriteCmdSelected(int index);
    void slotFwUpdateCmdSelected(int index);
    void slotHandleFileDialog();
    void slotFWErasePressed();
    void slotTransmitReleased();
    void slotBootLdrEnter();
    void slotFWUpdatePressed();
    void slotCancelPressed();
    // Public slots that return whether the entries passed; on failure the reason is kept in
    // m_lastCheckError and the engine is left unchanged.
    bool checkWriteSettings();
    bool checkUpdateSettings();

private:
    void createDialog();
    QWidget *createWriteGroup();
    QWidget *createUpdateGroup();
    void resetDeviceChoice();
    void applyAccessDefaults(TreeItem *node);
    // Refills fieldLists from the packet that commands currently names and stores a copy of that
    // packet in copy.
    void fillFields(QComboBox *commands, QSharedPointer<TelbusPacketRecord> *copy,
                    const QList<QComboBox *> &fieldLists);
    void showWriteState(TelbusFWManager::WriteState state);
    // Said under the caller's place: each refusal counts apart.
    bool failed(const QString &message, const QString &operation, CodePlace place = {});

    TreeModel *m_tree = nullptr;
    QPointer<TelbusFWManager> m_engine;
    OperatorDialogs *m_dialogs = nullptr;
    TreeProxyModel *m_proxy = nullptr;
    // The device node last accepted by slotDeviceSelected; never a packet leaf, the root or a node
    // with address 0.
    TreeItem *m_selected = nullptr;
    // Item data of the memory list is an index into this list.
    QList<TelbusMemoryDesc *> m_memoryBlocks;
    // Copies of the chosen packets, reset when a command cannot be found; these are what the
    // settings checks receive.
    QSharedPointer<TelbusPacketRecord> m_writeCommand;
    QSharedPointer<TelbusPacketRecord> m_updateCommand;
    // Text of the last refused check, which the button slots pass to failed for the log.
    QString m_lastCheckError;

    QComboBox *m_device = nullptr;
    // The tree view inside m_device; its current index, not the combo box's, names the chosen
    // node.
    QTreeView *m_deviceView = nullptr;
    QComboBox *m_memory = nullptr;
    QComboBox *m_writeCmd = nullptr;
    QComboBox *m_addrField = nullptr;
    QComboBox *m_sizeField = nullptr;
    QComboBox *m_dataField = nullptr;
    QComboBox *m_updateCmd = nullptr;
    QComboBox *m_fwAddrField = nullptr;
    QComboBox *m_fwSizeField = nullptr;
    QComboBox *m_fwCrcField = nullptr;
    QLineEdit *m_file = nullptr;
    QLineEdit *m_baseAddress = nullptr;
    QLineEdit *m_blockSize = nullptr;
    QLineEdit *m_eraseTime = nullptr;
    QLineEdit *m_repeatTime = nullptr;
    QLineEdit *m_firstBlock = nullptr;
    QLineEdit *m_fwAddress = nullptr;
    QLineEdit *m_fwSize = nullptr;
    QLineEdit *m_fwCrc = nullptr;
    QCheckBox *m_deleteTemp = nullptr;
    QPushButton *m_select = nullptr;
    QPushButton *m_boot = nullptr;
    QPushButton *m_erase = nullptr;
    QPushButton *m_transmit = nullptr;
    QPushButton *m_burn = nullptr;
    QPushButton *m_abort = nullptr;
    QLabel *m_status = nullptr;
};
