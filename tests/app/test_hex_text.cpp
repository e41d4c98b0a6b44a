// The hex text of received bytes.
#include <QtTest>

#include "hex_text.h"

using namespace Tolvanrix;

class HexTextTest : public QObject {
    Q_OBJECT
  private slots:
    void everyByteValue();
    void bytesBeyondTheBufferAreLeftOut_data();
    void bytesBeyondTheBufferAreLeftOut();
};

// Each byte must come out as three characters, and "%2x " pads with a space rather than a zero, so
// byte 5 is expected as " 5 " and byte 255 as "ff ".
void HexTextTest::everyByteValue() {
    // One call with all 256 values, NUL first: the count decides, not a terminator.
    char bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<char>(i);
    // Room for 256 triples plus the terminator: 769 characters.
    char text[256 * 3 + 1];
    // The result counts the characters written without the terminator: 256 × 3 = 768.
    QCOMPARE(format_hex_text(bytes, 256, text, sizeof text), 768);
    for (int i = 0; i < 256; ++i) {
        char expected[8];
        std::snprintf(expected, sizeof expected, "%2x ", i);
        QCOMPARE(QByteArray(text + 3 * i, 3), QByteArray(expected));
    }
    QCOMPARE(text[768], '\0');
}

void HexTextTest::bytesBeyondTheBufferAreLeftOut_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("length");
    // Only whole triples are written, and one place is kept for the terminator: 170 × 3 = 510 fits
    // in 512, 171 would need 513, so it stops at 510; size 4 takes one triple, and sizes 3 and 1
    // take none.
    QTest::newRow("170 bytes fill 511 characters") << 170 << 512 << 510;
    QTest::newRow("171 bytes do not fit 512") << 171 << 512 << 510;
    QTest::newRow("nothing") << 0 << 512 << 0;
    QTest::newRow("room for one byte") << 5 << 4 << 3;
    QTest::newRow("room for none") << 5 << 3 << 0;
    QTest::newRow("terminator only") << 5 << 1 << 0;
}

void HexTextTest::bytesBeyondTheBufferAreLeftOut() {
    QFETCH(int, count);
    QFETCH(int, size);
    QFETCH(int, length);
    // 0xe9 is a byte above 0x7f, so "e9 " checks that it is written as two digits.
    QByteArray bytes(count, '\xe9');
    // The formatter is told only size; the eight '#' beyond it must still be there afterwards.
    QByteArray text(size + 8, '#'); // guard bytes past the end
    QCOMPARE(format_hex_text(bytes.constData(), count, text.data(), size), length);
    // The terminator goes right after the last triple, and still at 0 when no byte fits.
    QCOMPARE(text[length], '\0');
    QCOMPARE(text.mid(size), QByteArray(8, '#'));
    if (length > 0)
        QCOMPARE(text.left(3), QByteArray("e9 "));
}

QTEST_APPLESS_MAIN(HexTextTest)
#include "test_hex_text.moc"
