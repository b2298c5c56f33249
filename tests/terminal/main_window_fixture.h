#pragma once

#include "headless_terminal_prompt.h"
#include "main_window.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>

// The terminal window offscreen against a loopback server that records what the window types.
// A test class calls startFixture() from its init() and stopFixture() from its cleanup().
class MainWindowFixture
{
protected:
    // A temporary working folder and the recording server, for one test function.
    void startFixture();
    void stopFixture();
    // A window whose settings file points at the recording server.
    MainWindow *makeWindow(const QStringList &extraIni = {});
    bool waitConnected();
    // Runs `start` (a handler that returns only when its transfer ends) while `during` acts every 20 ms;
    // `during` returns true when it is done.
    void runTransfer(const std::function<void()> &start, const std::function<bool()> &during,
                     int limitMs = 8000);
    // Received traffic bytes the connection's dump under "logs/" has recorded so far.
    static qint64 dumpedInBytes();
    template <class T> T *child(const char *name) { return m_window->findChild<T *>(QLatin1String(name)); }

    QTemporaryDir *m_tmp = nullptr;
    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_conn;
    QByteArray m_received;
    HeadlessTerminalPrompt m_prompt;
    MainWindow *m_window = nullptr;
};
