#pragma once

#include <QObject>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class AutoQueueRun;
class GadgetsMaster;
class KeyPressEater;
class MainWindow;
class OperatorDialogs;
class QApplication;
class QTranslator;
class ScrollMessageDlg;
class TelbusConfigData;
class TelbusDataModel;
class TelbusLog;
class TgdTcpClient;
class TreeModel;

// The control center's start-up: builds the long-lived objects in order, wires them, restores
// the layout, connects to the gateway and, in automatic mode, sends a queue file. It owns what it
// builds and tears it down in the reverse order.
class ControlCenterApp : public QObject
{
    Q_OBJECT
public:
    // Exit codes of a headless automatic run.
    enum ExitCode
    {
        ExitOk = 0,
        ExitLinkDown = 2,       // the gateway link never came up
        ExitRunFailed = 3,      // a command failed, a reply never came, or the run was stopped
        ExitQueueUnusable = -1, // the queue file is missing, empty or invalid (255 to the shell)
    };

    explicit ControlCenterApp(QObject *parent = nullptr);
    ~ControlCenterApp() override;

    // Steps of start-up up to the event loop. False when the program must end now with exitCode().
    bool start(const QStringList &arguments);
    int exitCode() const { return m_exitCode; }
    bool isHeadless() const { return m_headless; }

    MainWindow *mainWindow() const { return m_window.get(); }
    TgdTcpClient *link() const { return m_link.get(); }
    TelbusConfigData *config() const { return m_config.data(); }
    OperatorDialogs *dialogs() const { return m_dialogs.get(); }
    QSharedPointer<TreeModel> tree() const { return m_tree; }
    QSharedPointer<GadgetsMaster> gadgets() const { return m_gadgets; }
    QSharedPointer<TelbusLog> messageLog() const { return m_log; }
    KeyPressEater *keyFilter() const { return m_keys.get(); }

    // Prompts to use instead of the ones start() would choose (a test's, which never wait).
    void setOperatorDialogs(std::unique_ptr<OperatorDialogs> dialogs);

    // How long a headless run waits for the gateway link to come up, unless QueueLinkWaitMs says.
    void setLinkWaitMs(int ms) { m_linkWaitMs = ms; }

private:
    void loadTranslation();
    void setUpMessages();
    bool startAutoQueue();
    void applyDockSettings();
    void wire();
    void restoreLayout();
    bool hasPositive(const QString &key) const;
    qint64 number(const QString &key, qint64 fallback) const;

    std::unique_ptr<QTranslator> m_translator; // installed only when it loaded
    QSharedPointer<TelbusConfigData> m_config;
    std::unique_ptr<OperatorDialogs> m_dialogs;
    ScrollMessageDlg *m_messages = nullptr; // owned by the Output dock once the window exists
    QSharedPointer<TelbusDataModel> m_data;
    QSharedPointer<TreeModel> m_tree;
    QSharedPointer<TelbusLog> m_log;
    QSharedPointer<GadgetsMaster> m_gadgets;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TgdTcpClient> m_link;
    std::unique_ptr<KeyPressEater> m_keys;
    std::unique_ptr<AutoQueueRun> m_autoRun;
    bool m_headless = false;
    int m_exitCode = ExitOk;
    int m_linkWaitMs = 15000;
};
