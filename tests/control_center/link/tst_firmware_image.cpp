// The firmware image's checksum and block split.

#include "firmware_image.h"

#include <QRandomGenerator>
#include <QtTest>

#include <zlib.h>

class TestFirmwareImage : public QObject
{
    Q_OBJECT

private slots:
    void crcAgreesWithZlib();
    void split_data();
    void split();
    void tempFileNames();
};

void TestFirmwareImage::crcAgreesWithZlib()
{
    // The standard CRC-32 check value for "123456789"; the empty input gives 0.
    QCOMPARE(FirmwareImage::crc32(QByteArray("123456789")), 0xCBF43926u);
    QCOMPARE(FirmwareImage::crc32(QByteArray()), 0u);
    // A fixed seed, so every run checks the same bytes.
    QRandomGenerator rng(7);
    // The sizes sit around the 256- and 4096/65536-byte boundaries.
    for (int size : {1, 3, 64, 255, 256, 1000, 4097, 65537}) {
        QByteArray b(size, Qt::Uninitialized);
        for (char &c : b)
            c = char(rng.bounded(256));
        // zlib's reference: crc32(0, Z_NULL, 0) gives the initial value.
        const uLong expected =
            ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size()));
        QCOMPARE(FirmwareImage::crc32(b), quint32(expected));
    }
}

void TestFirmwareImage::split_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("first");
    QTest::addColumn<bool>("pad");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint32>("firstAddress");
    QTest::addColumn<int>("firstOffset");
    QTest::addColumn<int>("lastPayload");
    QTest::addColumn<int>("lastPadding");

    const quint32 base = 0x08004000;
    // Block 0 holds 64 bytes; block 1 holds the remaining 36 plus 28 bytes of padding up to 64.
    QTest::newRow("100 bytes, 64-byte blocks") << 100 << 64 << 0 << true << 2 << base << 0 << 36 << 28;
    QTest::newRow("exact multiple of 64") << 128 << 64 << 0 << true << 2 << base << 0 << 64 << 0;
    // First block 3 starts at 3×64 = 192; the remaining 108 bytes give 64 + 44, padded by 20.
    QTest::newRow("64-byte mode from block 3")
        << 300 << 64 << 3 << true << 2 << base + 192 << 192 << 44 << 20;
    // Unpadded, from offset 2048: 2048 bytes, then 5000 − 4096 = 904.
    QTest::newRow("5000 bytes in 2048 from block 1")
        << 5000 << 2048 << 1 << false << 2 << base + 2048 << 2048 << 904 << 0;
    // Block 3 would start at 6144, past the 5000 bytes, so no blocks are produced.
    QTest::newRow("first block at the end") << 5000 << 2048 << 3 << false << 0 << 0u << 0 << 0 << 0;
    QTest::newRow("empty file") << 0 << 64 << 0 << true << 0 << 0u << 0 << 0 << 0;
    QTest::newRow("block size 0") << 100 << 0 << 0 << false << 0 << 0u << 0 << 0 << 0;
    QTest::newRow("negative block size") << 100 << -64 << 0 << false << 0 << 0u << 0 << 0 << 0;
}

void TestFirmwareImage::split()
{
    QFETCH(int, size);
    QFETCH(int, blockSize);
    QFETCH(int, first);
    QFETCH(bool, pad);
    QFETCH(int, count);
    QFETCH(quint32, firstAddress);
    QFETCH(int, firstOffset);
    QFETCH(int, lastPayload);
    QFETCH(int, lastPadding);

    QByteArray content(size, Qt::Uninitialized);
    // A varying pattern, so a block taken from the wrong offset shows.
    for (int i = 0; i < size; ++i)
        content[i] = char(i * 7 + 1);
    const auto blocks = FirmwareImage::split(content, blockSize, 0x08004000, first, pad);
    QCOMPARE(blocks.size(), count);
    if (count == 0)
        return;
    QCOMPARE(blocks.first().number, first);
    QCOMPARE(blocks.first().address, firstAddress);
    // left(blockSize), because the stored bytes may include padding.
    QCOMPARE(blocks.first().bytes.left(blockSize), content.mid(firstOffset, blockSize));
    const FirmwareBlock &last = blocks.last();
    QCOMPARE(last.payloadSize, lastPayload);
    QCOMPARE(last.bytes.size(), lastPayload + lastPadding);
    QCOMPARE(last.bytes.mid(lastPayload), QByteArray(lastPadding, '\0'));
    QCOMPARE(last.bytes.left(lastPayload), content.right(lastPayload));
    // Blocks follow each other without gaps.
    for (int i = 1; i < blocks.size(); ++i)
        QCOMPARE(blocks[i].address, blocks[i - 1].address + quint32(blockSize));
}

void TestFirmwareImage::tempFileNames()
{
    // blocks[0] is number 1 at 0x800 with 2048 bytes, and blocks[1] is number 2 at 0x1000 with 904
    // bytes.
    const auto blocks = FirmwareImage::split(QByteArray(5000, 'x'), 2048, 0, 1, false);
    QCOMPARE(FirmwareImage::tempFileName("temp/", blocks[0].number, blocks[0].address, blocks[0].payloadSize,
                                         "app.bin"),
             QString("temp/_b1_a0x00000800_s2048_app.bin"));
    // The folder part of "/x/app.bin" is dropped.
    QCOMPARE(FirmwareImage::tempFileName("", blocks[1].number, blocks[1].address, blocks[1].payloadSize,
                                         "/x/app.bin"),
             QString("_b2_a0x00001000_s904_app.bin"));
    // The address is printed as eight lowercase hex digits, and the space and ';' become '_'.
    QCOMPARE(FirmwareImage::tempFileName("t", 0, 0xFFFFFFC0u, 64, "fw 1;rm.bin"),
             QString("t_b0_a0xffffffc0_s64_fw_1_rm.bin"));
    // A name from outside never reaches another folder.
    QCOMPARE(FirmwareImage::safeFileName("../../etc/passwd"), QString("passwd"));
    QCOMPARE(FirmwareImage::safeFileName(".."), QString("_"));
}

QTEST_GUILESS_MAIN(TestFirmwareImage)
#include "tst_firmware_image.moc"
