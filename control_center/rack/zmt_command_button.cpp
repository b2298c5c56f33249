/*
 * Keeps the title on a child label laid out inside the button, sized to the wrapped title's line
 * count, and sends the stored commands from a single-shot timer. A press resets mNextIndex and
 * starts the timer; each timeout sends the record at mNextIndex and restarts the timer until the
 * list is used up.
 */
#include "zmt_command_button.h"

#include "outside_text.h"
#include "telbus_table_record.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
// Pixels per title line: a three-line title gives a button 72 pixels high.
const int kLineHeight = 24;
}

ZmtCommandButton::ZmtCommandButton(const CommandButtonSettings &settings, QWidget *parent)
    : QPushButton(parent), mDescription(settings.description)
{
    setObjectName(settings.title);
    mSendTimer.setSingleShot(true);
    setButtonLabel(settings.title);
    // The description comes from a rack file: shown as it reads, never as rich text.
    if (!mDescription.isEmpty())
        setToolTip(OutsideText::asRichText(mDescription));
    connect(this, &QPushButton::pressed, this, &ZmtCommandButton::slotButtonPressed);
    connect(&mSendTimer, &QTimer::timeout, this, &ZmtCommandButton::slotTimeoutSend);
}

ZmtCommandButton::~ZmtCommandButton() = default;

QString ZmtCommandButton::wrapTitle(const QString &text, int *lines)
{
    QString out = text;
    int breaks = 0;
    if (out.size() > 12) {
        // Breaks go in at 12, 24 and so on of the growing text: a 30-character title gives lines
        // of 12, 11 and 7 characters and *lines of 3.
        for (int i = 12; i < out.size(); i += 12) {
            out.insert(i, QLatin1Char('\n'));
            ++breaks;
        }
    }
    if (lines)
        *lines = 1 + breaks;
    return out;
}

void ZmtCommandButton::setButtonLabel(const QString &text)
{
    int lines = 1;
    const QString wrapped = wrapTitle(text, &lines);
    if (!mLabel) {
        mLabel = new QLabel;
        mLabel->setAlignment(Qt::AlignCenter);
        mLabel->setWordWrap(true);
        mLabel->setTextInteractionFlags(Qt::NoTextInteraction);
        mLabel->setMouseTracking(false);
        mLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        mLabel->setTextFormat(Qt::PlainText);
        auto *layout = new QHBoxLayout(this);
        layout->setSpacing(0);
        layout->setContentsMargins(5, 5, 5, 5);
        layout->addWidget(mLabel);
    }
    mLabel->setText(wrapped);
    // The button's own text stays empty so only the label draws the title.
    setText(QString());
    setFixedSize(width(), kLineHeight * lines);
}

void ZmtCommandButton::setHotKey(int key)
{
    if (key <= 0)
        return;
    mLabel->setText(mLabel->text() + tr("(%1)").arg(QChar(key)));
}

void ZmtCommandButton::setCommands(const QList<TelbusTableRecord *> &records)
{
    for (TelbusTableRecord *rec : records) {
        if (!rec)
            break;
        // Appended after any earlier commands, each as a copy of the caller's record.
        mCommands.append(QSharedPointer<TelbusTableRecord>::create(*rec));
    }
}

void ZmtCommandButton::setCommands(const QList<QSharedPointer<TelbusTableRecord>> &records)
{
    for (const auto &rec : records) {
        if (!rec)
            break;
        mCommands.append(QSharedPointer<TelbusTableRecord>::create(*rec));
    }
}

void ZmtCommandButton::slotButtonPressed()
{
    mNextIndex = 0;
    // Disabled, it cannot be pressed again in mid-sequence and reset mNextIndex.
    setEnabled(false);
    mSendTimer.start(1);
}

void ZmtCommandButton::slotTimeoutSend()
{
    if (mNextIndex < mCommands.size()) {
        // A fresh copy per send, so a receiver that changes the record leaves the stored command
        // as it was.
        auto copy = QSharedPointer<TelbusTableRecord>::create(*mCommands.at(mNextIndex));
        ++mNextIndex;
        mSendTimer.start(1);
        emit commandFromButton(copy);
        return;
    }
    // After the last record, or at once when there are none, the button is enabled again.
    setEnabled(true);
}
