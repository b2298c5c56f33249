/*
 * Tests the time-setting widget: mouse clicks on its box toggle the date-time editor and emit
 * signalChBoxState with the new checked state. Setting the box from code emits nothing and leaves
 * the editor enabled, so the caller decides the editor's state. The editor works in UTC and the
 * label reads "Set time when sending".
 */
#include "for_time_t_widget.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

class tst_ForTimeTWidget : public QObject
{
    Q_OBJECT

private slots:
    void clicksToggleTheEditorAndReportTheBox();
    void theBoxSetFromCodeLeavesTheEditorToTheCaller();
};

void tst_ForTimeTWidget::clicksToggleTheEditorAndReportTheBox()
{
    ForTimeTWidget w;
    w.show();
    QCOMPARE(w.label()->text(), QStringLiteral("Set time when sending"));
    QCOMPARE(w.dateTimeEdit()->timeSpec(), Qt::UTC);
    QSignalSpy spy(&w, &ForTimeTWidget::signalChBoxState);

    // The first click checks the box and disables the editor, and the second reverses both, giving
    // signal values true and then false.
    QTest::mouseClick(w.checkBox(), Qt::LeftButton);
    QVERIFY(!w.dateTimeEdit()->isEnabled());
    QTest::mouseClick(w.checkBox(), Qt::LeftButton);
    QVERIFY(w.dateTimeEdit()->isEnabled());

    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
}

void tst_ForTimeTWidget::theBoxSetFromCodeLeavesTheEditorToTheCaller()
{
    ForTimeTWidget w;
    QSignalSpy spy(&w, &ForTimeTWidget::signalChBoxState);
    // A setChecked from code emits no signal and leaves the editor enabled.
    w.checkBox()->setChecked(true);
    QCOMPARE(spy.count(), 0);
    QVERIFY(w.dateTimeEdit()->isEnabled());
}

QTEST_MAIN(tst_ForTimeTWidget)
#include "tst_for_time_t_widget.moc"
