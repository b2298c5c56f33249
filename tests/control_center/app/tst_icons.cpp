/*
 * Checks icons through a test class whose initTestCase must run first: it registers two resource
 * collections and links the source tree's icon folder into the working directory, so the relative
 * paths in the data rows resolve. iconFileLoads checks each listed file through both QPixmap and
 * QIcon. viewsButtonsShowTheirIcons builds a main window on the fixture's tree and checks every
 * action of its views tool bar. linkStatesLookDifferent drives one TCP client through four server
 * states and three hardware states, then compares the seven images pairwise.
 */
#include "main_window.h"
#include "model_fixture.h"
#include "quiet_operator_dialogs.h"
#include "telbus_config_data.h"
#include "tgd_tcp_client.h"
#include "tool_bar.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <QtTest>

// Every icon the programs load exists and draws; the seven link states look different. A missing
// file still gives a QIcon that is not null, so each check asks for real pixels.
class tst_Icons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void iconFileLoads_data();
    void iconFileLoads();
    void viewsButtonsShowTheirIcons();
    void linkStatesLookDifferent();

private:
    // The programs load icons relative to their working directory: the fixture's, with the
    // project's icon folder in its resources.
    ModelFixture fx;
};

// Registers the resource collections built into the test, so the rows that start with ':' can be
// read.
static void initResources()
{
    Q_INIT_RESOURCE(control_center);
    Q_INIT_RESOURCE(gateway);
}

void tst_Icons::initTestCase()
{
    initResources();
    // Makes a symbolic link at resources/icons in the working directory; this fails, and the test
    // stops, if something already exists at that path.
    QVERIFY(QFile::link(QStringLiteral(ZELMONT_SOURCE_DIR "/resources/icons"),
                        QStringLiteral("resources/icons")));
}

void tst_Icons::iconFileLoads_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path :
         {"resources/icons/chat_alt_fill_24x24.png", "resources/icons/bolt_24x24.png",
          "resources/icons/clock_24x24.png", "resources/icons/list_nested_24x21.png",
          "resources/icons/info_12x24.png", "resources/icons/document_stroke_24x24.png",
          "resources/icons/loop_alt2_24x21.png", "resources/icons/satellite_blockmark_24x24.png",
          "resources/icons/satellite_refreshmark_24x24.png", "resources/icons/satellite_checkmark_24x24.png",
          "resources/icons/server_cancel.png", "resources/icons/server_remove.png",
          "resources/icons/server_accept.png", "resources/icons/server_stop.png",
          ":/resources/icons/zelmont_app.ico", ":zelmont_server.ico"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void tst_Icons::iconFileLoads()
{
    QFETCH(QString, path);
    // A null pixmap means the file is missing or cannot be decoded, which the QIcon check alone
    // may not reveal.
    QVERIFY(!QPixmap(path).isNull());
    QVERIFY(!QIcon(path).availableSizes().isEmpty());
}

void tst_Icons::viewsButtonsShowTheirIcons()
{
    QuietOperatorDialogs dialogs;
    // The fixture owns the tree, so the empty deleter keeps the shared pointer from deleting it
    // when the window goes.
    MainWindow window(QSharedPointer<TelbusConfigData>(new TelbusConfigData(QStringLiteral("none.xml"))),
                      QSharedPointer<TreeModel>(fx.tree(), [](TreeModel *) {}), {}, &dialogs);
    const QList<QAction *> actions = window.viewsToolBar()->actions();
    QVERIFY(!actions.isEmpty());
    for (QAction *a : actions)
        QVERIFY2(!a->icon().availableSizes().isEmpty(), qPrintable(a->text()));
}

void tst_Icons::linkStatesLookDifferent()
{
    // Port 1 on the loopback address; the states are then set directly through the slots, not by
    // connecting.
    TgdTcpClient client(QStringLiteral("127.0.0.1"), 1);
    QList<QImage> shown;
    const auto take = [&shown](QAction *a) {
        QVERIFY(!a->icon().availableSizes().isEmpty());
        // Each state is drawn at 24 pixels, so all seven images are compared at one size.
        shown << a->icon().pixmap(24).toImage();
    };
    for (auto state : {TelbusTCPclient::ConnNone, TelbusTCPclient::ConnPending, TelbusTCPclient::ConnOk,
                       TelbusTCPclient::ConnError}) {
        client.slotChangeStatus(state);
        take(client.serverAction());
    }
    for (auto state :
         {TelbusTCPclient::HwConnPending, TelbusTCPclient::HwConnOk, TelbusTCPclient::HwConnError}) {
        client.slotChangeHwStatus(state);
        take(client.satelliteAction());
    }
    // Four server states plus three hardware states; the loops below compare each pair once, 21
    // pairs in all.
    QCOMPARE(shown.size(), 7);
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            QVERIFY2(shown.at(i) != shown.at(j),
                     qPrintable(QStringLiteral("states %1 and %2").arg(i).arg(j)));
}

QTEST_MAIN(tst_Icons)
#include "tst_icons.moc"
