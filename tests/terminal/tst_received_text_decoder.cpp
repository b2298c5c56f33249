/*
 * Tests of ReceivedTextDecoder, which turns chunks of received bytes into display text. It drops
 * NUL bytes, makes CR LF and a lone CR into one LF, decodes UTF-8 across chunk borders, and
 * replaces invalid bytes. One decoder is fed a row's chunks in order and the joined results are
 * compared, so state kept between calls is what the split rows and the every-offset test exercise.
 * reset() throws away a partly received character.
 */
#include "received_text_decoder.h"

#include <QtTest>

class TstReceivedTextDecoder : public QObject
{
    Q_OBJECT
private slots:
    void chunks_data();
    void chunks();
    void splitAtEveryOffset();
    void resetDropsAPartialCharacter();
};

void TstReceivedTextDecoder::chunks_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("text");
    QTest::newRow("NUL dropped, rest kept") << QList<QByteArray>{QByteArray("ab\0cd", 5)} << "abcd";
    // A NUL between CR and LF does not split the pair: a\r\0\nb gives a single line break.
    QTest::newRow("bridge CR NUL") << QList<QByteArray>{QByteArray("a\r\0\nb", 5)} << "a\nb";
    QTest::newRow("only NULs") << QList<QByteArray>{QByteArray(4, '\0')} << "";
    QTest::newRow("CR LF is one break") << QList<QByteArray>{"one\r\ntwo\r\n"} << "one\ntwo\n";
    // A CR ending one chunk and an LF starting the next still give one break, not two.
    QTest::newRow("CR LF split") << QList<QByteArray>{"one\r", "\ntwo"} << "one\ntwo";
    // A lone CR, as in a rewritten progress figure, becomes a line break, so 50%\r100% shows as
    // two lines.
    QTest::newRow("lone CR") << QList<QByteArray>{"50%\r100%"} << "50%\n100%";
    QTest::newRow("LF LF kept") << QList<QByteArray>{"a\n\nb"} << "a\n\nb";
    QTest::newRow("Cyrillic split") << QList<QByteArray>{"\xd0", "\xbf\xd1\x80\xd0\xb8",
                                                         "\xd0\xb2\xd0\xb5\xd1\x82"}
                                    << QString::fromUtf8("привет");
    // A NUL arriving between the bytes of a four-byte character is dropped without spoiling the
    // character.
    QTest::newRow("4-byte char with NUL between chunks")
        << QList<QByteArray>{"\xf0\x9f", QByteArray("\0", 1), "\x9b\xb0!"}
        << QString::fromUtf8("\xf0\x9f\x9b\xb0!");
    // An invalid byte becomes U+FFFD, and the text on both sides is kept.
    QTest::newRow("invalid byte replaced") << QList<QByteArray>{"a\xff"
                                                                "b"}
                                           << QString::fromUtf8("a\xef\xbf\xbd"
                                                                "b");
}

void TstReceivedTextDecoder::chunks()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, text);
    ReceivedTextDecoder d;
    QString out;
    for (const QByteArray &c : chunks)
        out += d.decode(c);
    QCOMPARE(out, text);
}

void TstReceivedTextDecoder::splitAtEveryOffset()
{
    // The input mixes CR LF, two-, three- and four-byte characters and a NUL. Every cut from 0 to
    // the full size splits it across two decode calls.
    const QByteArray all =
        QByteArray("ls\r\n") + QString::fromUtf8("файл №1 ✓ 𝄞\r\n").toUtf8() + QByteArray("x\0y", 3);
    const QString want = QString::fromUtf8("ls\nфайл №1 ✓ 𝄞\nxy");
    for (int cut = 0; cut <= all.size(); ++cut) {
        ReceivedTextDecoder d;
        QString out = d.decode(all.left(cut));
        out += d.decode(all.mid(cut));
        // The comparison is only made on a mismatch, so passing cuts stay silent and QCOMPARE
        // reports just the failing one.
        if (out != want)
            QCOMPARE(out, want);
    }
}

void TstReceivedTextDecoder::resetDropsAPartialCharacter()
{
    ReceivedTextDecoder d;
    // A lone lead byte gives no text yet. After reset(), "ok" comes out whole, with no replacement
    // character for the dropped byte.
    QCOMPARE(d.decode("\xd0"), QString());
    d.reset();
    QCOMPARE(d.decode("ok"), QStringLiteral("ok"));
}

QTEST_APPLESS_MAIN(TstReceivedTextDecoder)
#include "tst_received_text_decoder.moc"
