// The connector factory's CAN rows: which connector each Interface value builds, its name, its
// diagnostic, and that a CAN connector leaves the factory attached to the transport and opened.

#include "can_transport.h"
#include "connector_factory.h"
#include "null_reader.h"
#include "qsocketcan_connector.h"
#include "virtual_can_bus.h"
#include "slcan_adapter_simulator.h"
#include "telbus_config_data.h"
#include "usbtin_connector.h"

#include <QCanBus>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace zgw;

class tst_CanConnectorFactory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingHardware_data();
    void missingHardware();
    void virtualCan();
    void usbAdapterByConfiguredPath();

private:
    std::unique_ptr<TelbusConfigData> config(const QList<QPair<QString, QString>> &params);

    QTemporaryDir m_dir;
};

void tst_CanConnectorFactory::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir::setCurrent(m_dir.path());
}

std::unique_ptr<TelbusConfigData>
tst_CanConnectorFactory::config(const QList<QPair<QString, QString>> &params)
{
    auto c = std::make_unique<TelbusConfigData>(TelbusConfigData::builtInPath());
    for (const auto &p : params)
        c->setParam(p.first, p.second, QString());
    return c;
}

void tst_CanConnectorFactory::missingHardware_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("diagnostic"); // start of the critical diagnostic

    QTest::newRow("usbtin, no such port") << "usbtin"
                                          << "/nowhere/ttyNONE"
                                          << "No ";
    QTest::newRow("UsbTin strict name, no port") << "UsbTin"
                                                 << "ttyNONE9"
                                                 << "No ";
    if (QCanBus::instance()->availableDevices(QStringLiteral("socketcan")).isEmpty())
        QTest::newRow("SocketCAN without interfaces") << "ob-qt-SocketCAN"
                                                      << ""
                                                      << "No CAN devices available!";
    QTest::newRow("unknown") << "CAN2"
                             << ""
                             << "Incorrect HW interface selected!";
}

// Missing hardware never fails the call: a NullReader, not attached, and a critical diagnostic.
void tst_CanConnectorFactory::missingHardware()
{
    QFETCH(QString, interface);
    QFETCH(QString, port);
    QFETCH(QString, diagnostic);

    auto cfg = config({{"Interface", interface}, {"USBtinPortName", port}, {"USBtinPortNameStrictly", "1"}});
    can_transport t;
    ConnectorFactory factory;
    const auto r = factory.createConnector(*cfg, false, &t);
    QVERIFY(qobject_cast<NullReader *>(r.connector));
    QCOMPARE(r.connector->connectorName, QString("nullreader"));
    QCOMPARE(r.severity, QtCriticalMsg);
    QVERIFY2(r.diagnostic.startsWith(diagnostic), qPrintable(r.diagnostic));
    QVERIFY(!t.connector);
    delete r.connector;
}

void tst_CanConnectorFactory::virtualCan()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    // A bus of the test's own, named in URL form and passed on unchanged. Opened first, it makes
    // this process serve that bus, so the shared bus (port 35468) is never served from here.
    const QString bus = ownVirtualBus();
    auto cfg = config({{"Interface", "VirtualCAN"}, {"SocketCANPortName", bus}});
    can_transport t;
    ConnectorFactory factory;
    const auto r = factory.createConnector(*cfg, false, &t);
    auto *c = qobject_cast<QSocketCAN_connector *>(r.connector);
    QVERIFY(c);
    QCOMPARE(c->connectorName, QString("virtualcan"));
    QCOMPARE(c->pluginName(), QString("virtualcan"));
    QCOMPARE(c->interfaceName(), bus);
    QCOMPARE(r.diagnostic, QString("Virtual CAN hw-interface will be used.\n"));
    QCOMPARE(t.connector.data(), c);
    QVERIFY(!c->guiEnabled);
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_READY, 5000);

    // An absent key names can0 of the shared bus.
    auto absent = config({{"Interface", "VirtualCAN"}});
    absent->values.remove("SocketCANPortName");
    can_transport other;
    const auto r2 = factory.createConnector(*absent, false, &other);
    auto *c2 = qobject_cast<QSocketCAN_connector *>(r2.connector);
    QVERIFY(c2);
    QCOMPARE(c2->interfaceName(), QString("can0"));
}

// A configured pseudo-terminal that QSerialPortInfo does not list is taken; a second build
// replaces the first connector, which is closed and deleted.
void tst_CanConnectorFactory::usbAdapterByConfiguredPath()
{
    if (QStandardPaths::findExecutable("socat").isEmpty() ||
        QStandardPaths::findExecutable("python3").isEmpty())
        QSKIP("socat and python3 are needed for the simulated adapter");
    AdapterSimulator sim(m_dir.path());
    QVERIFY(sim.start());
    auto cfg = config(
        {{"Interface", "usbtin"}, {"USBtinPortName", sim.gatewayPort()}, {"USBtinPortNameStrictly", "1"}});
    can_transport t;
    ConnectorFactory factory;
    const auto first = factory.createConnector(*cfg, false, &t);
    QPointer<USBtinConnector> a = qobject_cast<USBtinConnector *>(first.connector);
    QVERIFY(a);
    QCOMPARE(a->connectorName, QString("UsbTin"));
    QCOMPARE(first.diagnostic, QString("UsbTin hw-interface will be used.\n"));
    QCOMPARE(a->hwState, AbstractConnector::HW_READY);
    QCOMPARE(t.connector.data(), a.data());

    const auto second = factory.createConnector(*cfg, false, &t);
    QPointer<USBtinConnector> b = qobject_cast<USBtinConnector *>(second.connector);
    QVERIFY(b);
    QCOMPARE(t.connector.data(), b.data());
    QCOMPARE(b->hwState, AbstractConnector::HW_READY);
    QTRY_VERIFY(!a); // released with deleteLater
    QVERIFY(b);
}

QTEST_MAIN(tst_CanConnectorFactory)
#include "tst_can_connector_factory.moc"
