#pragma once

#include <QDialog>
#include <QString>
#include <QVector>

class QCheckBox;
class QPushButton;
class QTextEdit;

// The "Messages" window: a read-only, coloured list of the latest diagnostics with filters for
// errors and warnings, errors alone, and debug messages. It keeps its own history of at most
// lineLimit messages so that a filter change rebuilds the view. GUI thread only; the message
// handler brings messages of other threads here through a queued call.
class ScrollMessageDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ScrollMessageDlg(QWidget *parent = nullptr, const QString &title = QString(),
                              const QString &labelText = QString());
    ~ScrollMessageDlg() override;

    // Colour name used for a message type (Qt's QtMsgType values).
    static QString colourName(int type);
    // One coloured line: the text shown literally (escaped), line breaks kept inside the entry.
    static QString colouredLine(const QString &text, int type);

    quint32 count() const { return messageCount; }
    int historySize() const { return history.size(); }
    // The coloured lines of the history, oldest first.
    QStringList historyLines() const;
    // The text the view shows, one message per entry.
    QStringList visibleMessages() const;
    int mode() const { return filterMode; }

    quint32 lineLimit = 1000;

public slots:
    void appendMessage(const QString &text, int type);
    void clearText();
    void warnText();
    void errText();
    void dbgText();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Entry
    {
        int type;
        QString text;
    };

    bool isShown(int type) const;
    void refilterMessages(int mode);
    void updateTitle();

    QTextEdit *messageView = nullptr;
    QPushButton *buttonClear = nullptr;
    QCheckBox *checkWarnings = nullptr;
    QCheckBox *checkErrors = nullptr;
    QCheckBox *checkDebug = nullptr;
    QString baseTitle;
    quint32 messageCount = 0;
    QVector<Entry> history;
    QStringList shown; // plain text of the entries in the view
    int filterMode = 0;
    bool showDebug = false;
};
