#pragma once

#include "tgd_client_info.h"

#include <QWidget>

#include <memory>

class QPushButton;
class QTextEdit;
namespace Ui {
class MainDialog;
}

namespace zgw {

// The gateway's status window: start time, hardware state with the connect button, traffic
// counters, diagnostics and the connected clients. GUI thread only; holds no logic of its own.
class TelbusServerWidget : public QWidget
{
    Q_OBJECT

public:
    // The diagnostics view keeps at most this many paragraphs, so it cannot grow without bound.
    static constexpr int MaxLogParagraphs = 5000;

    explicit TelbusServerWidget(QWidget *parent = nullptr);
    ~TelbusServerWidget() override;

    QTextEdit *getTextEdit() const;
    QPushButton *get_m_btnParms() const;

public slots:
    // state is an AbstractConnector::HWState value; unknown values are only reported.
    void hardwareStatusHandler(int state);
    void slotAddClient(const zgw::tgd_client_info_t &client);
    void slotDisconnected(uint clientId);

    void setRxTelbusCount(quint64 value);
    void setTxTelbusCount(quint64 value);
    void setRxBytesCount(quint64 value);
    void setRxCurrentBytesCount(quint64 value);
    void setTxBytesCount(quint64 value);
    void setRxCANCount(quint64 value);

    void slotShowAboutDialog();
    void slotShowAboutQtDialog();
    void appendText(const QString &text);

signals:
    void reconnect_from_button();

private:
    std::unique_ptr<Ui::MainDialog> ui;
};

} // namespace zgw
