// The configuration image in memory: records, defaults, string fields, code page 1251.
#include "common/ImageLayout.h"
#include "config/Cp1251.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <QTest>

#include <cstring>

namespace {

QByteArray bytesOf(const void *p, size_t n)
{
    // This constructor copies the bytes, so a snapshot stays as it was when the structure is
    // changed later.
    return QByteArray(static_cast<const char *>(p), qsizetype(n));
}

// Every field of the layout with its own bytes: a running count 1..251, so
// that no two neighbouring bytes (within a field or across two) are equal.
QByteArray distinctImage()
{
    // Spare bytes between the fields stay 0, so this image can also be compared as a whole with a
    // written one.
    QByteArray image(898, '\0');
    int next = 1;
    for (const TImageField &field : ImageLayout()) {
        for (int j = 0; j < field.width; ++j) {
            image[field.offset + j] = char(next);
            // After 251 the count goes back to 1 and never reaches 0, so a field's byte cannot be
            // mistaken for a spare one. The period is odd, so repeats do not line up with fields
            // of 2 or 4 bytes.
            next = next % 251 + 1;
        }
    }
    return image;
}

} // namespace

class TstImage : public QObject {
    Q_OBJECT
private slots:
    void resetKeepsStationAndPrinter()
    {
        TTerminalConfig c = EmptyConfig();
        // 0x77 is neither 0 nor 0xFF, the two values a reset writes, so a byte that was skipped
        // shows up.
        std::memset(&c, 0x77, sizeof c); // as read from some controller
        // The snapshots must be taken before the reset, or they would only compare the result with
        // itself.
        const QByteArray station = bytesOf(&c.azsinfo, sizeof c.azsinfo);
        const QByteArray printer = bytesOf(&c.printer, sizeof c.printer);
        ResetConfig(c);
        QCOMPARE(bytesOf(&c.azsinfo, sizeof c.azsinfo), station);
        QCOMPARE(bytesOf(&c.printer, sizeof c.printer), printer);
        for (const auto &t : c.tanks) {
            QCOMPARE(t.fuel_idx, int8_t(-1));
            QCOMPARE(t.active, uint8_t(0));
            QCOMPARE(int16_t(t.hmax), int16_t(0));
        }
        // The last five bytes are 0xFF, which is -1 in a signed byte. The length 9 is given
        // because the literal begins with zero bytes and would otherwise be read as empty.
        for (const auto &p : c.pumps)
            QCOMPARE(bytesOf(&p, sizeof p), QByteArray("\0\0\0\0\xFF\xFF\xFF\xFF\xFF", 9));
        QCOMPARE(bytesOf(c.fuels, sizeof c.fuels), QByteArray(sizeof c.fuels, '\0'));
        QCOMPARE(bytesOf(&c.modem, sizeof c.modem), QByteArray(sizeof c.modem, '\0'));
        QCOMPARE(bytesOf(&c.www, sizeof c.www), QByteArray(sizeof c.www, '\0'));
        QCOMPARE(bytesOf(&c.host, sizeof c.host), QByteArray(sizeof c.host, '\0'));
        QCOMPARE(bytesOf(&c.users, sizeof c.users), QByteArray(sizeof c.users, '\0'));
    }

    void imageLayout()
    {
        TTerminalConfig c = EmptyConfig();
        c.printer.baudrate = 115200;
        c.tanks[3].hmax = 1000;
        c.tanks[4].hmax = -1000;
        c.modem.active = 1;
        c.host.timeout = 0xBEEF;
        c.users.oper_psw[0] = 3;
        c.pumps[7].P5 = -1;
        const QByteArray image = ConfigToImage(c);
        QCOMPARE(image.size(), 898);
        // Numbers are stored low byte first: 115200 is 0x0001C200 and becomes 00 C2 01 00.
        QCOMPARE(image.mid(745, 4), QByteArray("\x00\xC2\x01\x00", 4));
        // Tank records are 16 bytes long and start at 270, so record 3 has this field at 327. 1000
        // is 0x03E8, written as E8 03.
        QCOMPARE(image.mid(270 + 16 * 3 + 9, 2), QByteArray("\xE8\x03", 2));
        // A negative level is stored in two's complement: -1000 is 0xFC18, written as 18 FC.
        QCOMPARE(image.mid(270 + 16 * 4 + 9, 2), QByteArray("\x18\xFC", 2));
        QCOMPARE(image.at(662), char(1));
        QCOMPARE(image.mid(869, 2), QByteArray("\xEF\xBE", 2));
        QCOMPARE(image.at(888), char(3));
        // Pump records are 17 bytes long and start at 526; the last used byte of record 7 is at
        // 526 + 119 + 8 = 653.
        QCOMPARE(image.at(526 + 17 * 7 + 8), char(0xFF));
        const TTerminalConfig back = ConfigFromImage(image);
        QCOMPARE(int16_t(back.tanks[3].hmax), int16_t(1000));
        QCOMPARE(int16_t(back.tanks[4].hmax), int16_t(-1000));
        QCOMPARE(back.pumps[7].P5, int8_t(-1));
    }

    // The layout covers 619 bytes in fields, each where the controller has it,
    // with no overlap; the records' members have the layout's widths.
    void layoutIsWhole()
    {
        QByteArray covered(898, '\0');
        int total = 0;
        for (const TImageField &field : ImageLayout()) {
            // The member's own size must match the width in the layout, or set and get would move
            // a different number of bytes than the image holds.
            QVERIFY2(field.size == field.width, qPrintable(field.name));
            for (int j = 0; j < field.width; ++j) {
                // A byte that is already marked belongs to an earlier field, so this is where an
                // overlap is found and named.
                QVERIFY2(covered[field.offset + j] == '\0', qPrintable(field.name));
                covered[field.offset + j] = 1;
            }
            total += field.width;
        }
        // Subtracted are the spare bytes: 4 in each fuel record, 5 in each tank, 8 in each pump,
        // and four gaps between sections. Together with the overlap check, the total shows that no
        // byte is left unaccounted for.
        QCOMPARE(total, 898 - 10 * 4 - 16 * 5 - 8 * 8 - 20 - 5 - 63 - 7);
    }

    // Each field, set by its name to its own value, is written at its own
    // offset and nowhere else; the spare bytes are zero.
    void everyFieldAtItsOffset()
    {
        const QByteArray expected = distinctImage();
        TTerminalConfig c = EmptyConfig();
        for (const TImageField &field : ImageLayout())
            field.set(c, expected.mid(field.offset, field.width));
        const QByteArray image = ConfigToImage(c);
        QCOMPARE(image.size(), 898);
        // Goes field by field first so that a failure names the field and its bytes. The
        // comparison of the whole image after the loop adds the spare bytes, which must be 0.
        for (const TImageField &field : ImageLayout())
            QVERIFY2(image.mid(field.offset, field.width) == expected.mid(field.offset, field.width),
                     qPrintable(QStringLiteral("%1 at %2: %3").arg(field.name).arg(field.offset)
                                    .arg(QString::fromLatin1(image.mid(field.offset, field.width).toHex(' ')))));
        QCOMPARE(image, expected);
    }

    // Each field is read from its own offset.
    void everyFieldReadFromItsOffset()
    {
        const QByteArray image = distinctImage();
        const TTerminalConfig c = ConfigFromImage(image);
        // Reading is checked without writing the image again; in a round trip, the same wrong
        // offset on both sides would cancel out.
        for (const TImageField &field : ImageLayout())
            QVERIFY2(field.get(c) == image.mid(field.offset, field.width),
                     qPrintable(QStringLiteral("%1: %2").arg(field.name, QString::fromLatin1(field.get(c).toHex(' ')))));
    }

    // Spare bytes of an image read are not kept: the written image has zeros there.
    void spareBytesWrittenAsZero()
    {
        const QByteArray junk(898, char(0xA5));
        const QByteArray image = ConfigToImage(ConfigFromImage(junk));
        // Pairs of offset and length for the gaps between sections; the loops below cover the
        // spare tails inside the records.
        const QList<QPair<int, int>> spares{{722, 20}, {755, 5}, {797, 63}, {871, 7}};
        for (const auto &[at, len] : spares)
            QCOMPARE(image.mid(at, len), QByteArray(len, '\0'));
        // A fuel record takes 17 bytes from offset 100 on, 13 of them used and 4 spare.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(image.mid(100 + 17 * i + 13, 4), QByteArray(4, '\0'));
        for (int i = 0; i < 16; ++i)
            QCOMPARE(image.mid(270 + 16 * i + 11, 5), QByteArray(5, '\0'));
        for (int i = 0; i < 8; ++i)
            QCOMPARE(image.mid(526 + 17 * i + 9, 8), QByteArray(8, '\0'));
        // The first 100 bytes and those from 878 on hold no spare bytes, so the junk must come
        // back unchanged. This rules out an image that is simply all zeros.
        QCOMPARE(image.left(100), junk.left(100));
        QCOMPARE(image.mid(878), junk.mid(878));
    }

    void longReplyExtraBytesIgnored()
    {
        QByteArray image = distinctImage();
        // The image is now 998 bytes long. The extra ones must neither cause a refusal nor reach a
        // field.
        image.append(QByteArray(100, char(2)));
        const TTerminalConfig c = ConfigFromImage(image);
        for (const TImageField &field : ImageLayout())
            QVERIFY2(field.get(c) == image.mid(field.offset, field.width), qPrintable(field.name));
        QCOMPARE(ConfigToImage(c), image.left(898));
    }

    void capacityCuts_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("capacity");
        QTest::newRow("organization 40") << 40 << 39;
        QTest::newRow("station name 20") << 20 << 19;
        QTest::newRow("password 12") << 12 << 9;
    }
    void capacityCuts()
    {
        QFETCH(int, length);
        QFETCH(int, capacity);
        // Larger than the longest field tried, so a byte written too far lands in the array, where
        // the last check finds it.
        uint8_t field[64];
        std::memset(field, 0, sizeof field);
        // Code page 1251 stores this letter in one byte, so characters and bytes count alike.
        const QString text = QString(length, QChar(u'Ж'));
        StrToField(text, field, capacity);
        // Byte 0 holds the length and the text follows in bytes 1 to capacity, which makes
        // capacity + 1 the first byte that must stay untouched.
        QCOMPARE(int(field[0]), capacity);
        QCOMPARE(FieldToStr(field, capacity), text.left(capacity));
        QCOMPARE(field[capacity + 1], uint8_t(0)); // nothing written past the field
    }

    void shorterTextKeepsTailBytes()
    {
        TTerminalConfig c = EmptyConfig();
        StrToField(QStringLiteral("Дизельное"), c.azsinfo.name, 19);
        StrToField(QStringLiteral("ДТ"), c.azsinfo.name, 19);
        // The length drops to 2 and two letters are replaced, but E7, the third letter of the
        // earlier text, stays. Reading stops at the length, so it does not show.
        QCOMPARE(bytesOf(c.azsinfo.name, 4), QByteArray("\x02\xC4\xD2\xE7", 4));
        QCOMPARE(FieldToStr(c.azsinfo.name, 19), QStringLiteral("ДТ"));
    }

    void lengthByteAboveCapacity()
    {
        TTerminalConfig c = EmptyConfig();
        // A length of 200 exceeds the field's 31 characters. Reading must stop at the capacity and
        // not run into the bytes that follow.
        c.modem.apn[0] = 200;
        for (int i = 1; i < 32; ++i)
            c.modem.apn[i] = uint8_t('a' + i % 26);
        QCOMPARE(FieldToStr(c.modem.apn, 31).size(), 31);
    }

    void codePage1251RoundTripsEveryByte()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        // All 256 values have to survive, including 0x98, to which the code page assigns no
        // character; otherwise a string that is read and written back could change.
        QCOMPARE(ToCp1251(FromCp1251(all)), all);
        QCOMPARE(ToCp1251(QStringLiteral("АИ-95 №ёЁ")), QByteArray("\xC0\xC8-95 \xB9\xB8\xA8"));
        // A character that the code page lacks becomes a question mark, so the text keeps its
        // length.
        QCOMPARE(ToCp1251(QStringLiteral("中")), QByteArray("?"));
    }

    void tankTablesResetKeepsHMax()
    {
        TTankTables tables;
        tables[4].HMax = 2500;
        tables[4].Loaded = tables[4].Modified = true;
        tables[4].Volumes[7] = 9;
        ResetTankTables(tables);
        // The reset also numbers the tables, from 1, so index 4 gets number 5.
        QCOMPARE(tables[4].Number, 5);
        QCOMPARE(tables[4].HMax, 2500);
        QVERIFY(!tables[4].Loaded && !tables[4].Modified);
        QCOMPARE(tables[4].Volumes[7], 0);
        // 802 bytes are 200 whole volumes of 4 bytes and half of another. The two bytes left over
        // fill the low half of volume 200, giving 0x0101, and the volumes after it stay 0.
        QByteArray half(802, char(1));
        tables[0].FillFromBytes(half);
        QCOMPARE(tables[0].Volumes[199], 0x01010101);
        QCOMPARE(tables[0].Volumes[200], 0x0101);
        QCOMPARE(tables[0].Volumes[201], 0);
    }
};

QTEST_GUILESS_MAIN(TstImage)
#include "tst_image.moc"
