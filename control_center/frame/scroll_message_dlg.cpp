/*
 * Implements the message window. Every message is kept in history with its type, and the text view
 * shows, one coloured HTML block each, only those the current filter lets through. appendMessage()
 * adds to both and trims history at lineLimit, while refilterMessages() rebuilds the whole view
 * from history. The two filter boxes exclude each other and set filterMode (0 all, 1 warnings and
 * errors, 2 errors only), and the Debug box adds debug messages on its own. The title counts the
 * messages received since the last clear.
 */
#include "scroll_message_dlg.h"

#include "message_handler.h"
#include "outside_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

ScrollMessageDlg::ScrollMessageDlg(QWidget *parent, const QString &title, const QString &)
    : QDialog(parent), baseTitle(title)
{
    setWindowTitle(title);

    messageView = new QTextEdit(this);
    messageView->setObjectName(QStringLiteral("messageView"));
    messageView->setReadOnly(true);

    buttonClear = new QPushButton(tr("Clear"), this);
    buttonClear->setObjectName(QStringLiteral("buttonClear"));
    buttonClear->setFixedWidth(60);
    checkWarnings = new QCheckBox(tr("Errors and warnings only"), this);
    checkWarnings->setObjectName(QStringLiteral("checkWarnings"));
    checkWarnings->setFixedWidth(220);
    checkErrors = new QCheckBox(tr("Errors only"), this);
    checkErrors->setObjectName(QStringLiteral("checkErrors"));
    checkErrors->setFixedWidth(120);
    checkDebug = new QCheckBox(tr("Debug"), this);
    checkDebug->setObjectName(QStringLiteral("checkDebug"));
    checkDebug->setFixedWidth(120);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(messageView);
    auto *row = new QHBoxLayout;
    row->addWidget(buttonClear, 2);
    row->addWidget(checkWarnings, 2);
    row->addWidget(checkErrors, 2);
    row->addWidget(checkDebug, 2);
    row->addItem(new QSpacerItem(10, 30, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));
    layout->addLayout(row);

    connect(buttonClear, &QPushButton::clicked, this, &ScrollMessageDlg::clearText);
    connect(checkWarnings, &QCheckBox::clicked, this, &ScrollMessageDlg::warnText);
    connect(checkErrors, &QCheckBox::clicked, this, &ScrollMessageDlg::errText);
    connect(checkDebug, &QCheckBox::clicked, this, &ScrollMessageDlg::dbgText);
}

ScrollMessageDlg::~ScrollMessageDlg()
{
    // The handler must not reach a window that is going away.
    MessageHandler::detachWindow(this);
}

QString ScrollMessageDlg::colourName(int type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Green");
    case QtWarningMsg:
        return QStringLiteral("SaddleBrown");
    case QtCriticalMsg:
    case QtFatalMsg:
        return QStringLiteral("Red");
    default:
        return QStringLiteral("Black");
    }
}

QString ScrollMessageDlg::colouredLine(const QString &text, int type)
{
    // Diagnostics carry outside text (device names, received strings): show it literally, and
    // keep a message with line breaks as one entry. A lone CR is no break: it is shown as "\r".
    QString body = OutsideText::escapedKeepingLines(text).toHtmlEscaped();
    // CRLF is replaced first, so it makes one break rather than two.
    body.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    body.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<font color=\"%1\">%2</font>").arg(colourName(type), body);
}

QStringList ScrollMessageDlg::historyLines() const
{
    QStringList lines;
    lines.reserve(history.size());
    for (const Entry &e : history)
        lines << colouredLine(e.text, e.type);
    return lines;
}

QStringList ScrollMessageDlg::visibleMessages() const
{
    QStringList out;
    const QTextDocument *doc = messageView->document();
    // An empty view gives no items rather than one empty block.
    if (doc->isEmpty())
        return out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QString t = b.text();
        // The <br> inside an entry comes back from the document as a line separator and is turned
        // into a line feed, so each entry stays one item.
        t.replace(QChar::LineSeparator, QLatin1Char('\n'));
        out << t;
    }
    return out;
}

bool ScrollMessageDlg::isShown(int type) const
{
    // Debug visibility depends only on the Debug box, and info shows only in mode 0; a warning is
    // hidden in mode 2, while a critical shows in modes 0 to 2.
    switch (type) {
    case QtDebugMsg:
        return showDebug;
    case QtWarningMsg:
        return filterMode == 0 || filterMode == 1;
    case QtCriticalMsg:
    case QtFatalMsg:
        return filterMode == 0 || filterMode == 1 || filterMode == 2;
    default:
        return filterMode == 0;
    }
}

void ScrollMessageDlg::appendMessage(const QString &text, int type)
{
    // The count includes hidden messages and those later trimmed away.
    ++messageCount;
    // Drop the oldest third when full, so the rebuild (which walks everything) stays rare.
    if (lineLimit > 0 && quint32(history.size()) >= lineLimit) {
        const int drop = qMin(history.size(), int(qMax<quint32>(1, lineLimit / 3)));
        history.remove(0, drop);
        // The view is rebuilt so that it no longer shows the entries just dropped.
        refilterMessages(filterMode);
    }
    history.append(Entry{type, text});
    if (isShown(type))
        messageView->append(colouredLine(text, type));
    updateTitle();
}

void ScrollMessageDlg::refilterMessages(int mode)
{
    filterMode = mode;
    messageView->clear();
    QTextCursor cursor(messageView->document());
    cursor.beginEditBlock();
    bool first = true;
    for (const Entry &e : history) {
        if (!isShown(e.type))
            continue;
        // A block is inserted only between entries, so the view has no leading empty block and
        // holds one block per entry, as append() gives.
        if (!first)
            cursor.insertBlock();
        first = false;
        cursor.insertHtml(colouredLine(e.text, e.type));
    }
    cursor.endEditBlock();
    // After the rebuild the view scrolls to the newest entry.
    messageView->moveCursor(QTextCursor::End);
}

void ScrollMessageDlg::updateTitle()
{
    setWindowTitle(baseTitle + tr(": %1").arg(messageCount));
}

void ScrollMessageDlg::clearText()
{
    // Clearing keeps the filter settings.
    messageCount = 0;
    history.clear();
    messageView->clear();
}

void ScrollMessageDlg::warnText()
{
    if (checkWarnings->isChecked()) {
        // The other box is cleared so that at most one filter box is checked, and its signal
        // blocking is put back to whatever it was before.
        const bool blocked = checkErrors->blockSignals(true);
        checkErrors->setChecked(false);
        checkErrors->blockSignals(blocked);
        filterMode = 1;
    } else {
        // Unchecking either box returns to showing everything.
        filterMode = 0;
    }
    refilterMessages(filterMode);
}

void ScrollMessageDlg::errText()
{
    if (checkErrors->isChecked()) {
        const bool blocked = checkWarnings->blockSignals(true);
        checkWarnings->setChecked(false);
        checkWarnings->blockSignals(blocked);
        filterMode = 2;
    } else {
        filterMode = 0;
    }
    refilterMessages(filterMode);
}

void ScrollMessageDlg::dbgText()
{
    // Debug is independent of filterMode, so the rebuild keeps the current mode.
    showDebug = checkDebug->isChecked();
    refilterMessages(filterMode);
}

void ScrollMessageDlg::keyPressEvent(QKeyEvent *event)
{
    // Inside the Output dock, Esc would hide the list for good (QDialog rejects on Esc).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Only a plain Esc is ignored and so passes on to the parent; Esc with a modifier still
        // reaches QDialog.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
