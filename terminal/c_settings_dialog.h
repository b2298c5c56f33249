#pragma once

#include "terminal_settings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

// The terminal's settings dialog: shows the settings file with the shared defaults, refuses numbers
// out of range (the reasons stay visible in the dialog) and writes the file when accepted.
class CSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CSettingsDialog(QWidget *parent = nullptr,
                             const QString &fileName = TerminalSettings::defaultFileName());

    // The values of the fields; numbers that are not numbers read as 0.
    TerminalSettings settings() const;
    QString serverAddress() const;
    bool windowAllow() const;
    int windowSize() const;
    int subpacketSize() const;
    int ackEveryBlockSize() const;
    int rxTimeout() const;
    int txLatency() const;
    int txBlockSize() const;
    bool telnetEscape() const;
    QString photoDirRemote() const;
    QString thumbDirRemote() const;
    QString shotShRemote() const;
    QString photoExt() const;
    QString encodeQuality() const;
    QString encodeResolution() const;
    QString photoDirLocal() const;
    QString thumbDirLocal() const;
    QString downloadDirLocal() const;
    // Why the last accept was refused (empty when it was not).
    QString problemText() const;

public slots:
    void accept() override;
    void onAccepted();
    void on_cbWindowAllow_stateChanged(int arg1);

private:
    QLineEdit *addEdit(class QGridLayout *grid, const char *name, const QString &label, const QString &text);
    static int number(const QLineEdit *e);

    QString m_fileName;
    TerminalSettings m_loaded;
    QLineEdit *m_server, *m_windowSize, *m_subpacket, *m_ackEvery, *m_rxTimeout, *m_txLatency, *m_txBlock;
    QLineEdit *m_photoRemote, *m_thumbRemote, *m_shot, *m_ext, *m_quality, *m_resolution;
    QLineEdit *m_photoLocal, *m_thumbLocal, *m_download;
    QCheckBox *m_windowAllow, *m_telnetEscape;
    QLabel *m_problems;
};
