// Field keys against the .cfg file's own names: every key that the file
// carries is found in a written .cfg at the element and attribute the key
// spells, holding the value set through the key; the keys name the
// fields and captions they mean; keys that name no field are refused.
#include "config/CfgFile.h"
#include "config/FieldKeys.h"
#include "config/Template.h"

#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

namespace {

// The written .cfg as a tree: enough to walk element by element.
struct Node {
    QString name;
    QXmlStreamAttributes attrs;
    // Children are held by pointer so that a node keeps its address when the vector grows; parse()
    // keeps raw pointers to nodes while it adds more.
    std::vector<std::unique_ptr<Node>> children;
};

// Builds the tree under a nameless node whose child is the document's own root element. Text
// between elements is dropped. Malformed XML gives null, so callers check the result before they
// walk it.
std::unique_ptr<Node> parse(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    auto root = std::make_unique<Node>();
    // The path of elements that are still open, innermost last. The nameless node stays at the
    // bottom, because the reader reports an end only for an element that it has started.
    std::vector<Node *> open{root.get()};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            auto n = std::make_unique<Node>();
            n->name = xml.name().toString();
            n->attrs = xml.attributes();
            // The plain pointer is taken before the move, since n is null afterwards and the node
            // still has to go on the stack.
            Node *raw = n.get();
            open.back()->children.push_back(std::move(n));
            open.push_back(raw);
        } else if (xml.isEndElement()) {
            open.pop_back();
        }
    }
    // atEnd() also becomes true after an error, so a broken document leaves the loop normally and
    // is told apart only here.
    return xml.hasError() ? nullptr : std::move(root);
}

// Gives the first match in document order, or null. An empty index accepts any element of that
// name. The pointer belongs to the tree and is valid only as long as the document is.
const Node *child(const Node *n, const QString &name, const QString &index = {})
{
    for (const auto &c : n->children)
        if (c->name == name && (index.isEmpty() || c->attrs.value(QStringLiteral("index")) == index))
            return c.get();
    return nullptr;
}

// The attribute the key spells, walked as the test reads the key itself:
// section, the item of that index, "adapter" where named, the attribute.
std::optional<QString> attributeOfKey(const Node *document, const QString &key)
{
    QStringList parts = key.split(QLatin1Char('.'));
    const Node *root = document->children.empty() ? nullptr : document->children.front().get();
    const Node *n = root ? child(root, parts.takeFirst()) : nullptr;
    // A part that begins with a digit picks a record. The index is compared as text with the
    // attribute, so it must be spelled as the file writes it, counting from 0.
    if (n && !parts.isEmpty() && parts.first().at(0).isDigit())
        n = child(n, QStringLiteral("item"), parts.takeFirst());
    // Two parts left mean one more element before the attribute; one part left is the attribute
    // itself.
    if (n && parts.size() == 2)
        n = child(n, parts.takeFirst());
    // A missing attribute gives nullopt and an empty one an empty string, so a test can tell "not
    // written" from "written empty". Names are compared with their letter case here, unlike in
    // FieldOfKey.
    if (!n || parts.size() != 1 || !n->attrs.hasAttribute(parts.first()))
        return std::nullopt;
    return n->attrs.value(parts.first()).toString();
}

// Every record in use, every gauge and dispenser controller present, so
// that the .cfg writes each of their attributes.
TTerminalConfig fullStation()
{
    TTerminalConfig c = EmptyConfig();
    ResetConfig(c);
    // Records that are not in use are left out of the .cfg, and a key into such a record would
    // then find no element.
    for (TFuelRec &f : c.fuels)
        f.active = 1;
    for (TTankRec &t : c.tanks) {
        t.active = 1;
        // Type 0 stands for no gauge, so any other listed type will do to have the adapter's
        // attributes written.
        t.adapter_type = 1;
    }
    for (TPumpRec &p : c.pumps) {
        p.active = 1;
        p.adapter_type = 1;
    }
    return c;
}

// A value the field may take, other than what fullStation holds where it can be.
QString valueFor(const TFieldRef &ref)
{
    // The results are used unchecked, so the reference must name a real field; the ones passed
    // here come from FieldOfKey.
    const TFieldInfo *f = FindField(ref.Page, ref.Field);
    const TFieldRange range = *FieldRange(*f);
    // A text field gets k and up to three digits, four characters at most, which fits even the 9
    // characters of a password. Taking the digits from the key's hash makes most fields differ, so
    // a value that lands in the wrong field is likely to show.
    if (range.Capacity > 0)
        return QStringLiteral("k%1").arg(qHash(FieldKey(ref)) % 1000);
    if (ref.Field == QLatin1String("active"))
        return QStringLiteral("1"); // a record not in use is not written
    if (!range.Allowed.isEmpty()) {
        const QString last = range.Allowed.last();
        // A zero would mostly repeat what fullStation already holds and prove nothing, so the
        // first allowed value is taken when the last one is 0.
        return last == QLatin1String("0") ? range.Allowed.first() : last;
    }
    // The row makes neighbouring records differ: row 3 gets 10, and a section without records, row
    // -1, gets 6. The cap keeps small ranges valid, so where Max is 9 row 5 gets 9 and not 12.
    return QString::number(qMin<qint64>(range.Max, 7 + ref.Row));
}

} // namespace

class TstFieldKeys : public QObject {
    Q_OBJECT
private slots:
    void keys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("caption");
        // The key doubles as the name of the test row. The page travels as an int, which Qt Test
        // can store and print without registering the enum.
        const auto row = [](const char *key, TPage page, int r, const char *field, const char *caption) {
            QTest::newRow(key) << QString::fromLatin1(key) << int(page) << r << QString::fromLatin1(field)
                               << QString::fromUtf8(caption);
        };
        // Row -1 marks a section that has no numbered records.
        row("azsinfo.name", TPage::Station, -1, "name", "Регистрационная информация, АЗС");
        row("www.server", TPage::Www, -1, "server", "WWW, Сервер");
        row("www.port", TPage::Www, -1, "port", "WWW, Порт");
        row("host.timeout", TPage::Host, -1, "timeout", "Хост, Таймаут");
        row("printer.adr", TPage::Printer, -1, "adr", "Принтер, Адрес");
        row("modem.apn", TPage::Modem, -1, "apn", "Модем, APN");
        row("users.admin_psw", TPage::Users, -1, "admin_psw", "Пользователи, Администратор");
        // Keys count records from 0 and captions from 1, so fuels.2 is shown as number 3.
        row("fuels.2.name", TPage::Fuels, 2, "name", "Виды топлива, 3, Наименование");
        row("tanks.3.hmax", TPage::Tanks, 3, "hmax", "Резервуары, 4, Hmax");
        row("tanks.3.adapter.type", TPage::Tanks, 3, "adapter_type", "Резервуары, 4, Уровнемер Тип");
        // The key follows the file's spelling and not the field's name: adapter.port means
        // adapter_comport_no.
        row("tanks.15.adapter.port", TPage::Tanks, 15, "adapter_comport_no", "Резервуары, 16, Уровнемер Порт");
        row("tanks.0.adapter.h0", TPage::Tanks, 0, "adapter_h0", "Резервуары, 1, Уровнемер H0");
        row("pumps.7.P1", TPage::Pumps, 7, "P1", "ТРК, 8, Пистолет->Резервуар 1");
        row("pumps.0.adapter.adr", TPage::Pumps, 0, "adapter_adr", "ТРК, 1, Контроллер Адрес");
        row("printer.cut_type", TPage::Printer, -1, "cut_type", "Принтер, Обрезка");
        row("tanks.3.tbl", TPage::Tanks, 3, "tbl", "Резервуары, 4, Град. табл.");
    }
    void keys()
    {
        QFETCH(QString, key);
        QFETCH(int, page);
        QFETCH(int, row);
        QFETCH(QString, field);
        QFETCH(QString, caption);
        const auto ref = FieldOfKey(key);
        // Checked before the reference is used, as QVERIFY leaves the function when the key was
        // not recognised.
        QVERIFY(ref);
        QCOMPARE(int(ref->Page), page);
        QCOMPARE(ref->Row, row);
        QCOMPARE(ref->Field, field);
        QCOMPARE(DescribeRef(*ref), caption);
        // The way back must give the same text, so that a key that is printed can be typed in
        // again.
        QCOMPARE(FieldKey(*ref), key);
        // Letter case does not matter on the way in; the key comes out as listed.
        const auto upper = FieldOfKey(key.toUpper());
        QVERIFY(upper);
        QCOMPARE(FieldKey(*upper), key);
    }

    void noField_data()
    {
        QTest::addColumn<QString>("key");
        // Tried here are incomplete keys, indexes past the last record or with a sign, an index
        // where there are no records, a field's name in place of its key, a gauge's setting asked
        // of a pump, and a parameter too many. The last one has an Arabic-Indic three, a digit to
        // Unicode but not accepted in a key.
        for (const char *key : {"", "www", "www.", "www.nosuch", "tanks.16.hmax", "tanks.-1.hmax", "tanks.+3.hmax",
                                "tanks.3", "tanks.hmax", "tanks.x.hmax", "azsinfo.0.name", "tanks.3.adapter_type",
                                "tanks.3.adapter", "pumps.0.adapter.h0", "fuels.2.name.x", "nosuch.name",
                                "pumps.8.P1", "tanks.٣.hmax"})
            QTest::newRow(key) << QString::fromUtf8(key);
    }
    void noField()
    {
        QFETCH(QString, key);
        QVERIFY(!FieldOfKey(key));
    }

    // Every field once, in the pages' order, each key naming its own field.
    void everyKeyOnce()
    {
        const QList<TFieldRef> refs = AllFieldRefs();
        QSet<QString> keys;
        for (const TFieldRef &ref : refs) {
            const QString key = FieldKey(ref);
            QVERIFY2(!keys.contains(key), qPrintable(key));
            keys.insert(key);
            const auto back = FieldOfKey(key);
            // Comparing the whole reference and not just the key also catches a key that leads to
            // the right field in another record.
            QVERIFY2(back && *back == ref, qPrintable(key));
        }
        // 3 + 10×3 + 16×9 + 8×9 + 5 + 9 + 4 + 7 + 2 fields.
        QCOMPARE(refs.size(), 3 + 30 + 144 + 72 + 5 + 9 + 4 + 7 + 2);
    }

    // Each key the .cfg carries, set through the key, is in a written .cfg
    // at the element and attribute the key spells.
    void keysAgainstCfg_data()
    {
        QTest::addColumn<QString>("key");
        for (const TFieldRef &ref : AllFieldRefs()) {
            const QString key = FieldKey(ref);
            // These three have no attribute to look for, and the test demands one for each key it
            // is given. notInCfg checks the two printer settings from the other side.
            if (ref.Field == QLatin1String("tbl") || ref.Field == QLatin1String("cut_type")
                || ref.Field == QLatin1String("copy_doc"))
                continue;
            QTest::newRow(qPrintable(key)) << key;
        }
    }
    void keysAgainstCfg()
    {
        QFETCH(QString, key);
        const TFieldRef ref = *FieldOfKey(key);
        const QString value = valueFor(ref);
        TTerminalConfig c = fullStation();
        // The value goes in as a line of template text, so the test covers the reading of the key
        // and the conversion of its value as well as the writing of the file.
        ApplyTemplate(ParseTemplate(QStringLiteral("%1 = %2\n").arg(key, value).toUtf8(), QStringLiteral("t")), c);
        TTankTables tables;
        ResetTankTables(tables);
        std::array<bool, 16> withoutTables;
        // A std::array of bool declared without an initialiser holds no defined values, so it has
        // to be filled before it is passed on.
        withoutTables.fill(true);
        const auto document = parse(WriteCfg(c, tables, withoutTables));
        QVERIFY(document);
        // Comparing optionals makes a missing attribute fail as missing, where a plain string
        // would look like an empty value.
        QCOMPARE(attributeOfKey(document.get(), key), std::optional<QString>(value));
    }

    // The printer's cut and copy settings: no attribute of the .cfg, so
    // their keys are the controller's names.
    void notInCfg()
    {
        const auto document = parse(WriteCfg(fullStation(), {}, {}));
        QVERIFY(document);
        QCOMPARE(attributeOfKey(document.get(), QStringLiteral("printer.cut_type")), std::nullopt);
        QCOMPARE(attributeOfKey(document.get(), QStringLiteral("printer.copy_doc")), std::nullopt);
        // The counterpart to the two checks above: an ordinary printer setting is found, so their
        // nullopt means a missing attribute and not a missing printer element.
        QCOMPARE(attributeOfKey(document.get(), QStringLiteral("printer.timeout")), std::optional<QString>("0"));
    }

    void ranges_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // The numbers are 64-bit because the limits are tried from outside as well, and 2147483648
        // does not fit into an int.
        QTest::addColumn<QList<qint64>>("allowed");
        QTest::addColumn<QList<qint64>>("refused");
        QTest::newRow("u16") << "host.timeout" << "0–65535" << QList<qint64>{0, 65535} << QList<qint64>{-1, 65536};
        QTest::newRow("u8") << "printer.adr" << "0–255" << QList<qint64>{0, 255} << QList<qint64>{-1, 256};
        QTest::newRow("s16") << "tanks.3.hmax" << "-32768–32767" << QList<qint64>{-32768, 32767}
                             << QList<qint64>{-32769, 32768};
        QTest::newRow("check") << "fuels.2.active" << "0–1" << QList<qint64>{0, 1} << QList<qint64>{-1, 2};
        QTest::newRow("fuel") << "tanks.0.fuel_idx" << "-1–9 (-1 — нет)" << QList<qint64>{-1, 9}
                              << QList<qint64>{-2, 10};
        QTest::newRow("nozzle") << "pumps.7.P1" << "-1–15 (-1 — нет)" << QList<qint64>{-1, 15}
                                << QList<qint64>{-2, 16};
        // Fields with named choices spell out each number with its meaning instead of a plain
        // range.
        QTest::newRow("port") << "modem.port" << "0 — нет, 1 — RS232, 2 — RS485-1, 3 — RS485-2, 4 — UART"
                              << QList<qint64>{0, 1, 4} << QList<qint64>{5, -1};
        // The speeds in brackets are suggestions and not a limit: 4800 is not among them and is
        // still accepted.
        QTest::newRow("baud") << "host.baudrate"
                              << "0–2147483647 (в окне: 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000)"
                              << QList<qint64>{0, 4800, 9600, 2147483647} << QList<qint64>{-1, 2147483648};
        // Membership in the list decides, not its ends, so 5 is refused although it lies between 0
        // and 8. The list keeps its own order, with 6 before 4.
        QTest::newRow("gauge") << "tanks.3.adapter.type"
                               << "0 — нет, 1 — Start Italiano, 2 — Гамма, 3 — Сенсор (SENS), 6 — Сенсор (Modbus), "
                                  "4 — PetroVend, 7 — Piusi OCIO, 8 — ОВЕН МВ110"
                               << QList<qint64>{0, 8} << QList<qint64>{5, 9};
        // A text field accepts no number at all, not even 0. The wording follows Russian counting,
        // знака after 31 and знаков after 9.
        QTest::newRow("text") << "www.server" << "текст до 31 знака" << QList<qint64>{} << QList<qint64>{0};
        QTest::newRow("password") << "users.admin_psw" << "текст до 9 знаков" << QList<qint64>{} << QList<qint64>{0};
    }
    void ranges()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QList<qint64>, allowed);
        QFETCH(QList<qint64>, refused);
        const TFieldRef ref = *FieldOfKey(key);
        const TFieldInfo &f = *FindField(ref.Page, ref.Field);
        // The text shown to the user and the check of a number are tested on the same field, so
        // the two cannot drift apart unnoticed.
        QCOMPARE(FieldRangeText(f), text);
        for (qint64 v : allowed)
            QVERIFY2(NumberInRange(f, v), qPrintable(QString::number(v)));
        for (qint64 v : refused)
            QVERIFY2(!NumberInRange(f, v), qPrintable(QString::number(v)));
    }
};

QTEST_GUILESS_MAIN(TstFieldKeys)
#include "tst_fieldkeys.moc"
