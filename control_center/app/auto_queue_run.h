#pragma once

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

class TelbusQueDockWidget;
class TelbusTableModel;
class TelbusTableRecord;
class TgdTcpClient;

// A queue file sent without a person: waits (bounded) for the gateway link and its hardware
// state, runs the queue dock's automatic sending, then checks that the gateway confirmed every
// command it sent. `finished` gives the program's exit code.
class AutoQueueRun : public QObject
{
    Q_OBJECT
public:
    AutoQueueRun(TelbusQueDockWidget *queue, TgdTcpClient *link, TelbusTableModel *history,
                 QObject *parent = nullptr);

    // False when the file cannot be used (missing, unreadable, invalid): nothing is sent.
    bool load(const QString &path);
    // Starts once the link is up; the result comes as `finished`.
    void start(int linkWaitMs);
    // True once `finished` has been emitted.
    bool isDone() const { return m_done; }

signals:
    void finished(int exitCode);

private:
    // How long the gateway has, after the last command, to confirm every command sent.
    static constexpr int kConfirmWaitMs = 5000;

    void tryRun();
    void onCompleted(bool success);
    void checkConfirmed();
    // The first command sent that the gateway echoed as not sent, if any.
    QSharedPointer<TelbusTableRecord> firstRefused() const;
    void failRefused(const TelbusTableRecord &rec);
    bool linkReady() const;
    void finish(int code);

    QPointer<TelbusQueDockWidget> m_queue;
    QPointer<TgdTcpClient> m_link;
    QTimer m_linkTimer, m_confirmTimer;
    // The History's rows of the commands sent, held so that a row trimmed from the History keeps
    // the gateway's verdict for the check at the end.
    QList<QSharedPointer<TelbusTableRecord>> m_sent;
    bool m_running = false;
    bool m_done = false;
};
