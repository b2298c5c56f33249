#pragma once

#include "command_button_settings.h"

#include <QList>
#include <QPushButton>
#include <QSharedPointer>
#include <QTimer>

class QLabel;
class TelbusTableRecord;

// A rack button holding its own copies of command records. Pressed, it sends a fresh copy of
// each, one per 1 ms tick, and stays disabled until the last one went out.
class ZmtCommandButton : public QPushButton
{
    Q_OBJECT
public:
    ZmtCommandButton(const CommandButtonSettings &settings, QWidget *parent = nullptr);
    ~ZmtCommandButton() override;

    void setButtonLabel(const QString &text);
    void setHotKey(int key);
    // Copies the records, in order, up to the first null one; the caller keeps its records.
    void setCommands(const QList<TelbusTableRecord *> &records);
    void setCommands(const QList<QSharedPointer<TelbusTableRecord>> &records);
    const QList<QSharedPointer<TelbusTableRecord>> &commands() const { return mCommands; }
    QLabel *label() const { return mLabel; }
    // The description as the rack file holds it (the tool tip shows it as text).
    const QString &description() const { return mDescription; }
    // The title with line breaks inserted at 12, 24, 36... and the number of lines.
    static QString wrapTitle(const QString &text, int *lines);

signals:
    void commandFromButton(QSharedPointer<TelbusTableRecord> rec);

public slots:
    void slotButtonPressed();
    void slotTimeoutSend();

private:
    QList<QSharedPointer<TelbusTableRecord>> mCommands;
    QTimer mSendTimer;
    int mNextIndex = 0;
    QLabel *mLabel = nullptr;
    QString mDescription;
};
