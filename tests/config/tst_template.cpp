// Templates: KEY = VALUE lines parsed and checked, refused with the line that
// is wrong; a template of two fields against a station: the field that
// differs and only it, and the configuration the template makes.
#include "common/StationParts.h"
#include "config/Error.h"
#include "config/FieldKeys.h"
#include "config/Template.h"

#include <QTest>

namespace {

// The fixed name fleet.tmpl is part of the expected results: it comes back as TTemplate's Name and
// stands in each message that refused_data expects, so changing it here means changing those texts
// too.
TTemplate parse(const QByteArray &text)
{
    return ParseTemplate(text, QStringLiteral("fleet.tmpl"));
}

// The configuration the difference tests start from. Each call builds a new one, so a test may
// change its own copy. The held values expected in differenceText_data are set here: timeout 30,
// printer port 1, fuel 1 for the second tank, the server and the administrator's password. The
// operator's password is left unset, and the "password set" row needs it so.
TTerminalConfig station()
{
    using namespace StationParts;
    TTerminalConfig c = Station(QStringLiteral("ООО Тарн"), QStringLiteral("АЗС-1"));
    SetFuels(c, {{1, 92, "АИ-92"}, {1, 95, "АИ-95"}});
    SetTanks(c, {{1, 0, 100, 3000, 2, 3, 4}, {1, 1, 100, 2500, 2, 3, 5}});
    // In the list of five, the second entry is P2 and holds 1, the index of the second tank; -1
    // means no tank.
    SetPumps(c, {{1, 1, 3, 2, {0, 1, -1, -1, -1}}});
    c.host.timeout = 30;
    c.printer.port = 1;
    StrToField(QStringLiteral("old.example"), c.www.server, 31);
    StrToField(QStringLiteral("1234"), c.users.admin_psw, 9);
    return c;
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot once for each row of the slot named
// the same with _data added. The slots share no members, so they can run singly or in another
// order.
class TstTemplate : public QObject {
    Q_OBJECT
private slots:
    void parsesValues()
    {
        const TTemplate t = parse("\xEF\xBB\xBF# the company's settings\r\n"
                                  "\r\n"
                                  "  host.timeout = 45   # seconds\r\n"
                                  "www.server=\"exchange #2 \\\"Тарн\\\" \\\\ x\"  # quoted\r\n"
                                  "FUELS.2.Name = ДТ-Е\n"
                                  "modem.cusd = \"\"\n"
                                  "tanks.0.hmin = -5\n"
                                  "modem.apn = a#b\n"
                                  "azsinfo.address = \"line\\x01end\"\n");
        QCOMPARE(t.Name, QStringLiteral("fleet.tmpl"));
        QCOMPARE(t.Values.size(), 7);
        QCOMPARE(t.Values[0].Key, QStringLiteral("host.timeout"));
        QCOMPARE(t.Values[0].Line, 3);
        QCOMPARE(t.Values[0].Number, std::optional<qint64>(45));
        QCOMPARE(t.Values[1].Key, QStringLiteral("www.server"));
        QCOMPARE(t.Values[1].Text, QStringLiteral("exchange #2 \"Тарн\" \\ x"));
        // Number is set only for a numeric field; a text field leaves it without a value.
        QCOMPARE(t.Values[1].Number, std::nullopt);
        // Written as FUELS.2.Name: a key is found whatever its case, and is kept in the field's
        // own spelling.
        QCOMPARE(t.Values[2].Key, QStringLiteral("fuels.2.name"));
        QCOMPARE(t.Values[2].Text, QStringLiteral("ДТ-Е"));
        QCOMPARE(t.Values[3].Text, QString());
        QCOMPARE(t.Values[4].Number, std::optional<qint64>(-5));
        QCOMPARE(t.Values[5].Text, QStringLiteral("a#b")); // a '#' inside a word is the word's
        // The template's \x takes exactly two hex digits: the 'e' of "end" is a hex digit too and
        // must stay text. C++ would take it into the escape, hence the literal split in two here.
        QCOMPARE(t.Values[6].Text, QStringLiteral("line\x01" "end"));
        QCOMPARE(t.Values[6].Line, 9);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        const QByteArray good = "host.timeout = 45\n# comment\n";
        QTest::newRow("unknown key") << good + "tanks.3.hmaxx = 2500\n"
                                     << "Шаблон fleet.tmpl, строка 3: неизвестный ключ «tanks.3.hmaxx»";
        // Rows in keys count from 0; an index past the last row makes the whole key unknown, not a
        // value out of range.
        QTest::newRow("row past the page") << good + "tanks.16.hmax = 2500\n"
                                           << "Шаблон fleet.tmpl, строка 3: неизвестный ключ «tanks.16.hmax»";
        QTest::newRow("out of range") << good + "\nhost.adr = 256\n"
                                      << "Шаблон fleet.tmpl, строка 4: значение 256 вне пределов поля «Хост, Адрес» "
                                         "(host.adr): допустимо 0–255";
        // The sign must be refused before the value reaches the unsigned field, where -1 would
        // become 65535.
        QTest::newRow("negative unsigned") << QByteArray("www.port = -1\n")
                                           << "Шаблон fleet.tmpl, строка 1: значение -1 вне пределов поля «WWW, Порт» "
                                              "(www.port): допустимо 0–65535";
        QTest::newRow("no such choice") << QByteArray("printer.port = 5\n")
                                        << "Шаблон fleet.tmpl, строка 1: значение 5 вне пределов поля «Принтер, Порт» "
                                           "(printer.port): допустимо 0 — нет, 1 — RS232, 2 — RS485-1, 3 — RS485-2, "
                                           "4 — UART";
        QTest::newRow("not a number") << QByteArray("host.timeout = 4.5\n")
                                      << "Шаблон fleet.tmpl, строка 1: «4.5» — не целое число, а поле «Хост, Таймаут» "
                                         "(host.timeout) — число";
        QTest::newRow("no value") << QByteArray("host.timeout =\n")
                                  << "Шаблон fleet.tmpl, строка 1: нет значения поля «Хост, Таймаут» (host.timeout)";
        // The length is in characters, 9 + 1 + 7 = 17, not in UTF-8 bytes, which would be 33. The
        // caption counts rows from 1, so fuels.2 reads as 3.
        QTest::newRow("text too long") << QByteArray("fuels.2.name = \"Дизельное топливо\"\n")
                                       << "Шаблон fleet.tmpl, строка 1: текст «Дизельное топливо» длиннее поля "
                                          "«Виды топлива, 3, Наименование» (fuels.2.name): длина 17, предел 9";
        // The text is valid UTF-8 and its Cyrillic letters exist in 1251; only the tick does not,
        // and the message names that character alone.
        QTest::newRow("not in 1251") << QByteArray("www.server = \"сервер ✓\"\n")
                                     << "Шаблон fleet.tmpl, строка 1: знак «✓» (U+2713) не передаётся в кодовой "
                                        "странице контроллера (1251): поле «WWW, Сервер» (www.server)";
        // 0xCF must be followed by a continuation byte and 0xF0 is not one. The bytes are in a
        // comment, so the encoding is checked for the whole text, not only for values.
        QTest::newRow("not UTF-8") << QByteArray("# \xCF\xF0\xE8\xE2\xE5\xF2\n")
                                   << "Шаблон fleet.tmpl, строка 1: текст не в кодировке UTF-8";
        QTest::newRow("blank unquoted") << QByteArray("www.server = a b\n")
                                        << "Шаблон fleet.tmpl, строка 1: значение «a b» с пробелом без кавычек";
        QTest::newRow("no closing quote") << QByteArray("www.server = \"a b\n")
                                          << "Шаблон fleet.tmpl, строка 1: нет закрывающей кавычки";
        QTest::newRow("after the quote") << QByteArray("www.server = \"a\" b\n")
                                         << "Шаблон fleet.tmpl, строка 1: после закрывающей кавычки лишний текст «b»";
        QTest::newRow("unknown escape") << QByteArray("www.server = \"a\\tb\"\n")
                                        << "Шаблон fleet.tmpl, строка 1: в кавычках неизвестная последовательность «\\t»";
        QTest::newRow("no equals") << good + "host.timeout 45\n" << "Шаблон fleet.tmpl, строка 3: нет знака «=»";
        QTest::newRow("no key") << QByteArray(" = 45\n") << "Шаблон fleet.tmpl, строка 1: нет ключа перед «=»";
        // The repeat differs in case and in value: keys are compared after their case is evened
        // out, and the second value is refused, not taken over the first.
        QTest::newRow("key twice") << good + "HOST.timeout = 46\n"
                                   << "Шаблон fleet.tmpl, строка 3: ключ host.timeout уже задан в строке 1";
        // The key names a real field, so it gets its own message instead of "unknown key".
        QTest::newRow("a table") << QByteArray("tanks.0.tbl = 1\n")
                                 << "Шаблон fleet.tmpl, строка 1: градуировочную таблицу (tanks.0.tbl) шаблон не задаёт";
        // No single line is at fault here, so the message gives no line number.
        QTest::newRow("nothing") << QByteArray("# only comments\n\n") << "В шаблоне fleet.tmpl нет ни одного поля";
    }
    void refused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        try {
            (void)parse(text);
            QFAIL("the template was taken");
        } catch (const TError &e) {
            // The whole message is compared, so a change of wording, caption or limits in the
            // parser has to be repeated in refused_data.
            QCOMPARE(e.Message(), message);
            QCOMPARE(e.Kind(), TErrorKind::Input);
        }
    }

    // A template of two fields: the station holds one as the template wants
    // and the other not; only the other is named, and the configuration the
    // template makes holds both, everything else as it was.
    void twoFields()
    {
        const TTemplate t = parse("host.timeout = 45\nwww.server = old.example\n");
        const TTerminalConfig held = station();
        const QList<TTemplateDifference> diffs = TemplateDifferences(t, held);
        QCOMPARE(diffs.size(), 1);
        QCOMPARE(diffs[0].Key, QStringLiteral("host.timeout"));
        QCOMPARE(diffs[0].Caption, QStringLiteral("Хост, Таймаут"));
        QCOMPARE(diffs[0].Held, QStringLiteral("30"));
        QCOMPARE(diffs[0].Wanted, QStringLiteral("45"));
        QVERIFY(diffs[0].Numeric);
        QCOMPARE(FormatTemplateDifference(diffs[0]), QStringLiteral("Хост, Таймаут [host.timeout]: 30 → 45"));

        TTerminalConfig made = held;
        ApplyTemplate(t, made);
        QCOMPARE(made.host.timeout, uint16_t(45));
        // Applying and comparing must agree: once the template is applied, it finds nothing to
        // change.
        QVERIFY(TemplateDifferences(t, made).isEmpty());
        // Puts back the one field that was meant to change, so the images below are equal only if
        // ApplyTemplate left the rest alone.
        made.host.timeout = held.host.timeout;
        QCOMPARE(ConfigToImage(made), ConfigToImage(held)); // nothing else changed
    }

    // How each kind of field reads in a difference.
    void differenceText_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("wanted");
        QTest::newRow("text") << QByteArray("www.server = new.example")
                              << "WWW, Сервер [www.server]: «old.example» → «new.example»"
                              << "old.example" << "new.example";
        // The text adds the choice's caption to the number, while Held and Wanted keep the bare
        // number.
        QTest::newRow("choice") << QByteArray("printer.port = 2")
                                << "Принтер, Порт [printer.port]: 1 (RS232) → 2 (RS485-1)" << "1" << "2";
        // The number is an index into the station's fuels, and the name in brackets is looked up
        // there: 1 is АИ-95, 0 is АИ-92.
        QTest::newRow("tank's fuel") << QByteArray("tanks.1.fuel_idx = 0")
                                     << "Резервуары, 2, Вид топлива [tanks.1.fuel_idx]: 1 (АИ-95) → 0 (АИ-92)"
                                     << "1" << "0";
        QTest::newRow("check") << QByteArray("fuels.1.active = 0")
                               << "Виды топлива, 2, Используется [fuels.1.active]: 1 (да) → 0 (нет)" << "1" << "0";
        // The value is a tank's index from 0, shown in brackets as the tank's number from 1 with
        // its fuel: 1 reads as 2 [АИ-95]. -1, no tank, reads as a dash.
        QTest::newRow("signed") << QByteArray("pumps.0.P2 = -1")
                                << "ТРК, 1, Пистолет->Резервуар 2 [pumps.0.P2]: 1 (2 [АИ-95]) → -1 (-)" << "1" << "-1";
        // A password's text is not shown on either side. Both would then read the same, so the
        // wanted side adds that it is a different one.
        QTest::newRow("password changed") << QByteArray("users.admin_psw = 9999")
                                          << "Пользователи, Администратор [users.admin_psw]: задан → задан (другой)"
                                          << "задан" << "задан (другой)";
        QTest::newRow("password cleared") << QByteArray("users.admin_psw = \"\"")
                                          << "Пользователи, Администратор [users.admin_psw]: задан → пусто"
                                          << "задан" << "пусто";
        QTest::newRow("password set") << QByteArray("users.oper_psw = 1")
                                      << "Пользователи, Оператор [users.oper_psw]: пусто → задан" << "пусто" << "задан";
    }
    void differenceText()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, text);
        QFETCH(QString, held);
        QFETCH(QString, wanted);
        const QList<TTemplateDifference> diffs = TemplateDifferences(parse(line + '\n'), station());
        QCOMPARE(diffs.size(), 1);
        QCOMPARE(FormatTemplateDifference(diffs[0]), text);
        QCOMPARE(diffs[0].Held, held);
        QCOMPARE(diffs[0].Wanted, wanted);
        // Checked for each row, but it matters for "password changed", the one row whose template
        // line holds 9999.
        QVERIFY(!diffs[0].Wanted.contains(QStringLiteral("9999")));
    }

    // Every field as a template line writes it, read back as a template,
    // makes the same image from an empty configuration.
    void valuesRoundTrip()
    {
        TTerminalConfig c = station();
        // A blank, quotes, '#', a backslash and a control character: TemplateValueText has to
        // quote and escape them so that the parser reads the same text back.
        StrToField(QStringLiteral("a \"b\" #c\\d\x01"), c.azsinfo.address, 39);
        c.printer.baudrate = 4800; // a rate the window does not offer
        QByteArray text;
        // A field for which TemplateValueText gives nothing is left out of the text. Such a field
        // must hold in station() what EmptyConfig() gives it, or the images at the end differ.
        for (const TFieldRef &ref : AllFieldRefs())
            if (const auto v = TemplateValueText(c, ref))
                text += (FieldKey(ref) + QStringLiteral(" = ") + *v + QLatin1Char('\n')).toUtf8();
        // Starting from an empty configuration, whatever the station set has to arrive through the
        // template's text; a copy of c would hide a field that was lost.
        TTerminalConfig made = EmptyConfig();
        ApplyTemplate(parse(text), made);
        QCOMPARE(ConfigToImage(made), ConfigToImage(c));
    }
};

// Makes a main() without a GUI application, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TstTemplate)
#include "tst_template.moc"
