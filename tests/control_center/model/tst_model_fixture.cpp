/*
 * Checks the shared ModelFixture that the model and dock tests build on. For each address and
 * message id pair, the fixture's tree must hold a leaf with the expected label. A record made from
 * that pair must carry the expected direction, destination, data size and notes. A second test
 * fills an EditableTableModel built on the fixture's tree and checks the notes and packet data of
 * its rows.
 */
#include "model_fixture.h"

#include "editable_table_model.h"

#include <QtTest>

// The shared fixture is relied on by the model and dock tests: its map must hold what they use.
class tst_ModelFixture : public QObject
{
    Q_OBJECT
private slots:
    void leaves_data();
    void leaves();
    void fillNumbersRows();
};

// Rows give address, message id, the leaf's column-0 label, direction as an int and data size in
// bytes. In these rows a label starting with a tilde always goes with DIR_IN.
void tst_ModelFixture::leaves_data()
{
    QTest::addColumn<uint>("address");
    QTest::addColumn<uint>("msgId");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("bytes");
    QTest::newRow("obc command") << ModelFixture::ObcAddress << ModelFixture::PingId << "1F-AB00 Ping"
                                 << int(TelbusTableRecord::DIR_OUT) << 2;
    QTest::newRow("obc reply") << ModelFixture::ObcAddress << ModelFixture::AckId << "~1F-AA03 Ack"
                               << int(TelbusTableRecord::DIR_IN) << 4;
    QTest::newRow("clock time") << ModelFixture::ClockAddress << ModelFixture::SetTimeId << "F-1 SetTime"
                                << int(TelbusTableRecord::DIR_OUT) << 6;
    QTest::newRow("power at 0") << ModelFixture::PowerAddress << ModelFixture::SwitchId << "0-10 Switch"
                                << int(TelbusTableRecord::DIR_OUT) << 1;
    QTest::newRow("power reply") << ModelFixture::PowerAddress << ModelFixture::StateId << "~0-11 State"
                                 << int(TelbusTableRecord::DIR_IN) << 2;
}

void tst_ModelFixture::leaves()
{
    QFETCH(uint, address);
    QFETCH(uint, msgId);
    QFETCH(QString, label);
    QFETCH(int, direction);
    QFETCH(int, bytes);
    // Each row builds a fresh fixture, so no state carries over between rows.
    ModelFixture fx;
    TreeItem *leaf = fx.leaf(address, msgId);
    QVERIFY(leaf);
    QCOMPARE(leaf->data(0).toString(), label);
    // The third argument ends up in the record's notes, which are checked last.
    const ModelFixture::RecordPtr rec = fx.record(address, msgId, QStringLiteral("n"));
    QVERIFY(rec);
    QCOMPARE(rec->direction, direction);
    QCOMPARE(rec->dstAddress, int(address));
    QCOMPARE(rec->data.size(), bytes);
    QVERIFY(rec->isConsistent());
    QCOMPARE(rec->notes, QStringLiteral("n"));
}

void tst_ModelFixture::fillNumbersRows()
{
    ModelFixture fx;
    EditableTableModel q(fx.tree());
    // Fills four rows, and notesOf returns their notes in row order. Row 2 must hold a DATAIN
    // packet and row 1 destination 0.
    fx.fill(&q, 4);
    QCOMPARE(ModelFixture::notesOf(&q), (QStringList{"r0", "r1", "r2", "r3"}));
    QCOMPARE(q.recordAtRow(2)->packetDef->PacType, int(TelbusPacketRecord::DATAIN));
    QCOMPARE(q.recordAtRow(1)->dstAddress, 0);
}

QTEST_GUILESS_MAIN(tst_ModelFixture)
#include "tst_model_fixture.moc"
