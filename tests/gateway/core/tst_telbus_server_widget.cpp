/*
 * Qt Test cases for the server window. Each slot builds a fresh TelbusServerWidget, finds its
 * widgets by object name through the child helper, calls a public slot or setter, and compares
 * what the labels, table, buttons or text view then show. Expected log lines are declared with
 * ignoreMessage before the call that prints them, so a missing or different line fails the case.
 * clientRows opens a real loopback connection so the table has a socket to take an address from.
 */
#include "telbus_server_widget.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTextEdit>
#include <QtTest>

using namespace zgw;

class TstTelbusServerWidget : public QObject
{
    Q_OBJECT

private:
    // Finds a child by object name. The Q_ASSERT stops a debug build at once if the form renames a
    // widget, instead of failing later on a null pointer.
    template <typename T> T *child(TelbusServerWidget &w, const char *name)
    {
        T *c = w.findChild<T *>(QLatin1String(name));
        Q_ASSERT(c);
        return c;
    }

private slots:
    void formAndTitle()
    {
        TelbusServerWidget w;
        QCOMPARE(w.windowTitle(), QString("Zelmont Server v.149"));
        auto *table = child<QTableWidget>(w, "tableWidget");
        QCOMPARE(table->columnCount(), 6);
        QStringList headers;
        // Reads exactly the six headers whose count was just checked, so a missing header item
        // would fail the count first.
        for (int c = 0; c < 6; ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, QStringList({"Name", "Address", "Status", "Description", "Connected", "ID"}));
        QVERIFY(table->isColumnHidden(3));
        QVERIFY(child<QTextEdit>(w, "textEdit")->isReadOnly());
        // Checks only that construction replaced the form's placeholder, not the label's exact
        // text.
        QVERIFY(child<QLabel>(w, "label_started_at")->text() != "TextLabel");
        QCOMPARE(w.get_m_btnParms()->objectName(), QString("pushButton_config"));
        for (const char *name : {"label_Rx_Telbus", "label_Rx_bytes", "label_Rx_buffer", "label_Rx_CAN",
                                 "label_Tx_Telbus", "label_Tx_bytes"})
            QCOMPARE(child<QLabel>(w, name)->text(), QString("0"));
    }

    void hardwareState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("message");
        // Each row gives the state code passed to hardwareStatusHandler, the expected button text,
        // the expected status label text and the expected log line.
        QTest::newRow("not init") << 1 << "Connect"
                                  << "Not init"
                                  << "Hardware not init";
        QTest::newRow("ready") << 2 << "Disconnect"
                               << "Ready"
                               << "Hardware ready";
        QTest::newRow("error") << 0 << "Disconnect"
                               << "Error!"
                               << "Hardware error occured";
        // An unhandled code such as 5 must leave both widgets as seeded and put the code in
        // parentheses in the log line.
        QTest::newRow("unknown") << 5 << "before"
                                 << "before"
                                 << "Hardware in unknown state! (5)";
    }
    void hardwareState()
    {
        QFETCH(int, state);
        QFETCH(QString, button);
        QFETCH(QString, label);
        QFETCH(QString, message);
        TelbusServerWidget w;
        // Seeding both widgets with "before" lets the unknown row prove that the handler leaves
        // them untouched.
        child<QPushButton>(w, "pushButton_connect")->setText("before");
        child<QLabel>(w, "label_HW_status")->setText("before");
        // Only state 2 is expected at info level; every other row expects a critical message.
        QTest::ignoreMessage(state == 2 ? QtInfoMsg : QtCriticalMsg, qPrintable(message));
        w.hardwareStatusHandler(state);
        QCOMPARE(child<QPushButton>(w, "pushButton_connect")->text(), button);
        QCOMPARE(child<QLabel>(w, "label_HW_status")->text(), label);
    }

    void countersShow64BitValues()
    {
        TelbusServerWidget w;
        // The value 5000000000 is above 4294967295, so a counter cut to 32 bits would show
        // 705032704. Each setter gets its own offset, so a label wired to the wrong counter is
        // caught.
        const quint64 big = 5000000000ULL;
        w.setRxTelbusCount(big);
        w.setTxTelbusCount(big + 1);
        w.setRxBytesCount(big + 2);
        w.setRxCurrentBytesCount(7);
        w.setTxBytesCount(big + 3);
        w.setRxCANCount(big + 4);
        QCOMPARE(child<QLabel>(w, "label_Rx_Telbus")->text(), QString("5000000000"));
        QCOMPARE(child<QLabel>(w, "label_Tx_Telbus")->text(), QString("5000000001"));
        QCOMPARE(child<QLabel>(w, "label_Rx_bytes")->text(), QString("5000000002"));
        QCOMPARE(child<QLabel>(w, "label_Rx_buffer")->text(), QString("7"));
        QCOMPARE(child<QLabel>(w, "label_Tx_bytes")->text(), QString("5000000003"));
        QCOMPARE(child<QLabel>(w, "label_Rx_CAN")->text(), QString("5000000004"));
    }

    // Rows are found by their ID text, newest on top; the address is the gateway's own end.
    void clientRows()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *gatewayEnd = server.nextPendingConnection();

        TelbusServerWidget w;
        tgd_client_info_t a;
        a.id = 0;
        a.type_text = "Telbus control app (ver: 101)";
        a.name = "Telbus control center";
        a.manager = true;
        a.socket = gatewayEnd;
        tgd_client_info_t b;
        b.id = 60002;
        b.type_text = "Telnet Client";
        b.name = "telnet";
        b.manager = false;
        QTest::ignoreMessage(QtInfoMsg, "TCP client #0 approved.");
        w.slotAddClient(a);
        QTest::ignoreMessage(QtInfoMsg, "TCP client #60002 approved.");
        w.slotAddClient(b);
        auto *table = child<QTableWidget>(w, "tableWidget");
        QCOMPARE(table->rowCount(), 2);
        // b was added last, so it sits in row 0 and a moves down to row 1. A manager flag of false
        // shows as Observer.
        QCOMPARE(table->item(0, 5)->text(), QString("60002"));
        QCOMPARE(table->item(0, 2)->text(), QString("Observer"));
        QCOMPARE(table->item(1, 0)->text(), a.type_text);
        QCOMPARE(table->item(1, 1)->text(), QString("127.0.0.1 : %1").arg(server.serverPort()));
        QCOMPARE(table->item(1, 2)->text(), QString("Manager"));
        QCOMPARE(table->item(1, 3)->text(), a.name);

        QTest::ignoreMessage(QtInfoMsg, "TCP client #0 disconnected.");
        w.slotDisconnected(0);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 5)->text(), QString("60002"));
        // An id with no row still logs the disconnect, but the row count stays at 1.
        QTest::ignoreMessage(QtInfoMsg, "TCP client #7 disconnected.");
        w.slotDisconnected(7);
        QCOMPARE(table->rowCount(), 1);
    }

    void connectButtonAsksForReconnect()
    {
        TelbusServerWidget w;
        // One left click on the connect button must emit reconnect_from_button exactly once.
        QSignalSpy spy(&w, &TelbusServerWidget::reconnect_from_button);
        QTest::mouseClick(child<QPushButton>(w, "pushButton_connect"), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }

    void aboutBoxOpensWithoutBlocking()
    {
        TelbusServerWidget w;
        w.show();
        QTest::mouseClick(child<QPushButton>(w, "pushButton_about"), Qt::LeftButton);
        // The dialog is already visible when mouseClick returns, so it must be shown without a
        // blocking exec.
        auto *box = w.findChild<QDialog *>("aboutDialog");
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString("About Zelmont Server"));
        QVERIFY(box->isVisible());
        box->close();
    }

    // Each line is shown as the text it is: a tag in a peer's name makes no paragraph of its own.
    void linesAreShownAsPlainText()
    {
        TelbusServerWidget w;
        // The quoted name holds a markup line break. If the line were inserted as HTML, it would
        // split into an extra block and the count would be 4.
        const QString forged =
            QStringLiteral("Thu Jan 1 00:00:00 2026 Warning : TCP client \"<br>Critical : FORGED\" "
                           "(127.0.0.1:40000) kept over 8 MiB unsent");
        w.appendText("Info : first");
        w.appendText(forged);
        w.appendText("Info : <b>last</b>");
        QTextEdit *edit = w.getTextEdit();
        QCOMPARE(edit->document()->blockCount(), 3);
        QCOMPARE(edit->toPlainText(), "Info : first\n" + forged + "\nInfo : <b>last</b>");
    }

    void diagnosticsViewIsCapped()
    {
        TelbusServerWidget w;
        // Appends 100 lines past the cap. The oldest are dropped, so the block count equals
        // MaxLogParagraphs and the last line is number MaxLogParagraphs + 99.
        for (int i = 0; i < TelbusServerWidget::MaxLogParagraphs + 100; ++i)
            w.appendText(QString("line %1").arg(i));
        QTextEdit *edit = w.getTextEdit();
        QCOMPARE(edit->document()->blockCount(), TelbusServerWidget::MaxLogParagraphs);
        QVERIFY(
            edit->toPlainText().endsWith(QString("line %1").arg(TelbusServerWidget::MaxLogParagraphs + 99)));
    }
};

// QTEST_MAIN creates a full application object, which the widgets under test need.
QTEST_MAIN(TstTelbusServerWidget)
#include "tst_telbus_server_widget.moc"
