/*
 * Tests the device-choice dialog and the two operator prompts built on it. The dialog's exec()
 * returns the chosen combo index, or -1 for an empty list, whatever the dialog result was. The
 * headless prompt answers without showing anything. The widget prompt runs the dialog and shows
 * launch errors in a box that does not block. Because exec() blocks, each interactive test first
 * calls whenShown to queue its keystrokes or clicks, and they run once the dialog appears.
 */
#include "device_choice_dialog.h"
#include "headless_operator_prompt.h"
#include "widget_operator_prompt.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace zgw;

namespace {

// Acts on the dialog once it is shown (polls, since exec() blocks the test's flow).
void whenShown(std::function<void(DeviceChoiceDialog *)> act)
{
    // The timer has no parent, so it deletes itself with deleteLater once it stops. If it never
    // finds a dialog, it keeps running until the try limit.
    auto *timer = new QTimer;
    timer->setInterval(10);
    // The counter lives behind a shared pointer because the lambda is not mutable, and its copies
    // must still share one count.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, tries] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<DeviceChoiceDialog *>(w);
            if (d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(d);
                return;
            }
        }
        // 500 ticks of 10 ms is about 5 s. After that the timer gives up, so exec() stays open and
        // the test times out instead of waiting here forever.
        if (++*tries > 500) { // 5 s: let the test fail instead of hanging
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace

class TestDeviceChoiceDialog : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void escapeKeepsFirst();
    void emptyListGivesMinusOne();
    void okReturnsChosen();
    void prompts();
    void launchErrorBox();
};

void TestDeviceChoiceDialog::layout()
{
    // A two-item list fills the combo in order, selects the first entry and offers Ok as its only
    // button.
    DeviceChoiceDialog d({"a", "b"});
    QVERIFY(d.findChild<QObject *>("gridLayout"));
    auto *combo = d.findChild<QComboBox *>("comboBox");
    QVERIFY(combo);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentIndex(), 0);
    auto *box = d.findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(box);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok);
}

void TestDeviceChoiceDialog::escapeKeepsFirst()
{
    DeviceChoiceDialog d({"ttyACM0", "ttyACM1", "ttyACM2"});
    whenShown([](DeviceChoiceDialog *w) { QTest::keyClick(w, Qt::Key_Escape); });
    // exec() returns the combo index, not the dialog code. Escape rejects the dialog, yet the
    // index 0 selected by default is still returned.
    QCOMPARE(d.exec(), 0);
    QCOMPARE(d.result(), int(QDialog::Rejected));
}

void TestDeviceChoiceDialog::emptyListGivesMinusOne()
{
    DeviceChoiceDialog d(QStringList{});
    whenShown([](DeviceChoiceDialog *w) { QTest::keyClick(w, Qt::Key_Escape); });
    // With no items there is nothing to choose, so -1 comes back even though Escape was pressed.
    QCOMPARE(d.exec(), -1);
}

void TestDeviceChoiceDialog::okReturnsChosen()
{
    DeviceChoiceDialog d({"a", "b", "c"});
    whenShown([](DeviceChoiceDialog *w) {
        w->findChild<QComboBox *>("comboBox")->setCurrentIndex(2);
        w->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    // The index set on the combo is returned, here 2, and Ok makes the result Accepted.
    QCOMPARE(d.exec(), 2);
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void TestDeviceChoiceDialog::prompts()
{
    HeadlessOperatorPrompt headless;
    // Without a window, the first device (index 0) is taken, or -1 for an empty list.
    QCOMPARE(headless.chooseDevice("CAN", {"a", "b"}), 0);
    QCOMPARE(headless.chooseDevice("CAN", {}), -1);
    QVERIFY(QApplication::topLevelWidgets().isEmpty()); // nothing was shown

    WidgetOperatorPrompt widget;
    QString title;
    whenShown([&title](DeviceChoiceDialog *w) {
        title = w->windowTitle();
        w->findChild<QComboBox *>("comboBox")->setCurrentIndex(1);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // The first argument becomes the window title. Escape after selecting index 1 still returns 1,
    // so rejecting keeps the current selection.
    QCOMPARE(widget.chooseDevice("Choose adapter", {"a", "b"}), 1);
    QCOMPARE(title, QStringLiteral("Choose adapter"));
}

// A start-up failure the gateway runs on with: with the window a critical box that nobody waits
// for; without it nothing is shown.
void TestDeviceChoiceDialog::launchErrorBox()
{
    HeadlessOperatorPrompt headless;
    headless.launchError("Cannot create telbus log file.");
    QVERIFY(QApplication::topLevelWidgets().isEmpty());

    WidgetOperatorPrompt widget;
    // The box is not modal, so it is found among the top-level widgets while it is still visible.
    widget.launchError("Cannot create telbus log file."); // returns at once
    QMessageBox *box = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w))
            box = b;
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(box->windowTitle(), QString("Launch error"));
    QCOMPARE(box->text(), QString("Cannot create telbus log file."));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QPointer<QMessageBox> gone(box);
    box->button(QMessageBox::Ok)->click();
    // QTRY_VERIFY keeps processing events until its timeout, so the test also passes if the box is
    // destroyed some time after the click.
    QTRY_VERIFY(!gone);
}

QTEST_MAIN(TestDeviceChoiceDialog)
#include "tst_device_choice_dialog.moc"
