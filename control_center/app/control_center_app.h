#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QProcessEnvironment>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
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
        ExitNoDisplay = 4,      // no display and no DisableGUI: nothing to show the window on
        ExitQueueUnusable = -1, // the queue file is missing, empty or invalid (255 to the shell)
    };

    enum class DisplayChoice
    {
        Display,   // a display, or a platform chosen by the environment or the command line
        Offscreen, // no display and DisableGUI > 0: run on Qt's offscreen platform
        None       // no display and a window is wanted
    };
    // Decided before the application object exists: Qt aborts when it finds no display. The
    // arguments as main() has them; DisableGUI is read from them and from the configuration file.
    static DisplayChoice chooseDisplay(const QStringList &arguments, const QProcessEnvironment &environment);
    static QString noDisplayText();

    explicit ControlCenterApp(QObject *parent = nullptr);
    ~ControlCenterApp() override;

    // Steps of start-up up to the event loop. False when the program must end now with exitCode().
    bool start(const QStringList &arguments);
    // SIGTERM, SIGINT and SIGHUP (run-system.sh's stop, Ctrl-C, a closed session) end the program
    // through endOnSignal(), also when they come before the main loop runs (TerminationSignals::exec).
    // Once per program; false when that is not possible.
    bool quitOnTerminationSignals();
    // Leaves the event loop as File > Quit does, so the layout is written at quit, but asks
    // nothing: an open box gives its safe answer and racks with unsaved changes are named in the
    // error log. A queue file being sent counts as stopped.
    void endOnSignal();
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

    // How the program leaves with a code (QCoreApplication::exit unless a test says otherwise).
    void setExitHandler(std::function<void(int)> exit) { m_exit = std::move(exit); }

    // How long a headless run waits for the gateway link to come up, unless QueueLinkWaitMs says.
    void setLinkWaitMs(int ms) { m_linkWaitMs = ms; }

private:
    void loadTranslation();
    static QString configPath();
    void setUpMessages();
    bool startAutoQueue();
    void quitAfterFirstRun();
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
    bool m_quitting = false; // AutoExitQueue: the first run by hand has ended
    bool m_signalSaid = false;
    int m_exitCode = ExitOk;
    int m_linkWaitMs = 15000;
    std::function<void(int)> m_exit = [](int code) { QCoreApplication::exit(code); };
};
