// The ".cfg" reader. pugixml parses the structure only: no escape handling and
// no normalization of attribute values, so every byte of a value reaches us as
// it stands in the file and the references are decoded by CfgText.
#include "CfgFile.h"

#include "CfgText.h"
#include "Error.h"

#include <QStringList>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Every byte of the file is one character (the declared encoding is never
// consulted). We widen the bytes to UTF-8 ourselves rather than let pugixml do
// it, only so that byte 0, which the writer passes through like any control
// byte, survives inside pugixml's zero-terminated strings: it travels as
// U+0100, a code point no file byte can produce.
constexpr char32_t kZeroByte = 0x100;

QByteArray widen(const char *data, qsizetype size)
{
    QByteArray out;
    out.reserve(size * 2);
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        const char32_t cp = b == 0 ? kZeroByte : b;
        if (cp < 0x80) {
            out += char(cp);
        } else {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The inverse of widen for one attribute value.
QByteArray narrow(const char *utf8)
{
    QByteArray out;
    for (const auto *p = reinterpret_cast<const unsigned char *>(utf8); *p; ++p) {
        if (*p < 0x80) {
            out += char(*p);
        } else if ((*p & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
            const char32_t cp = char32_t((*p & 0x1F) << 6 | (p[1] & 0x3F));
            out += cp == kZeroByte ? '\0' : char(cp);
            ++p;
        }
    }
    return out;
}

QString problemText(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_out_of_memory: return QStringLiteral("недостаточно памяти");
    case pugi::status_unrecognized_tag: return QStringLiteral("нераспознанная разметка");
    case pugi::status_bad_pi: return QStringLiteral("ошибка в инструкции обработки или объявлении");
    case pugi::status_bad_comment: return QStringLiteral("ошибка в комментарии");
    case pugi::status_bad_cdata: return QStringLiteral("ошибка в разделе CDATA");
    case pugi::status_bad_doctype: return QStringLiteral("ошибка в объявлении типа документа");
    case pugi::status_bad_pcdata: return QStringLiteral("ошибка в тексте");
    case pugi::status_bad_start_element: return QStringLiteral("ошибка в открывающем теге");
    case pugi::status_bad_attribute: return QStringLiteral("ошибка в атрибуте");
    case pugi::status_bad_end_element: return QStringLiteral("ошибка в закрывающем теге");
    case pugi::status_end_element_mismatch: return QStringLiteral("закрывающий тег не соответствует открывающему");
    case pugi::status_no_document_element: return QStringLiteral("нет корневого элемента");
    default: return QStringLiteral("ошибка разбора");
    }
}

// A document in UTF-16 (a text editor's "Unicode"): its byte-order mark, or
// the first character '<' with a zero byte beside it.
bool isUtf16(const QByteArray &d)
{
    if (d.startsWith("\xFF\xFE") || d.startsWith("\xFE\xFF"))
        return true;
    return d.size() >= 4 && ((d[0] == '<' && d[1] == '\0' && d[3] == '\0') || (d[0] == '\0' && d[1] == '<' && d[2] == '\0'));
}

class Parsed {
public:
    // Throws TError when the document is not well-formed.
    explicit Parsed(const QByteArray &document) : m_document(document)
    {
        if (isUtf16(document))
            throw TError(QStringLiteral("Файл конфигурации записан в кодировке UTF-16 (Юникод), а программа читает "
                                        "файл .cfg в его собственной 8-битной форме (кодовая страница 1251), как "
                                        "его сохраняет"),
                         QStringLiteral("Возьмите файл, сохранённый программой, или сохраните этот в кодировке "
                                        "Windows-1251"),
                         TErrorKind::Input);
        if (document.startsWith("\xEF\xBB\xBF"))
            m_skipped = 3;
        m_wide = widen(document.constData() + m_skipped, document.size() - m_skipped);
        const unsigned flags = pugi::parse_minimal; // no escapes, no EOL or whitespace conversion
        const pugi::xml_parse_result r =
            m_doc.load_buffer(m_wide.constData(), size_t(m_wide.size()), flags, pugi::encoding_utf8);
        if (!r)
            fail(problemText(r.status), r.offset);
        for (pugi::xml_node n = m_doc.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element)
                continue;
            if (m_root)
                fail(QStringLiteral("второй корневой элемент"), n.offset_debug());
            m_root = n;
        }
    }
    pugi::xml_node root() const { return m_root; }

private:
    [[noreturn]] void fail(const QString &problem, ptrdiff_t wideOffset) const
    {
        // Back from the widened buffer to the file's bytes: one byte per code point.
        qsizetype at = m_skipped;
        const qsizetype end = std::clamp<qsizetype>(wideOffset, 0, m_wide.size());
        for (qsizetype i = 0; i < end; ++i)
            if ((static_cast<unsigned char>(m_wide[i]) & 0xC0) != 0x80)
                ++at;
        const qsizetype lineStart = m_document.lastIndexOf('\n', at - 1) + 1;
        const qsizetype line = m_document.left(at).count('\n') + 1;
        throw TError(QStringLiteral("Файл конфигурации не является правильным XML: %1 (байт %2, строка %3, столбец %4)")
                         .arg(problem)
                         .arg(at)
                         .arg(line)
                         .arg(at - lineStart + 1), {}, TErrorKind::Input);
    }

    const QByteArray &m_document;
    qsizetype m_skipped = 0;
    QByteArray m_wide;
    pugi::xml_document m_doc;
    pugi::xml_node m_root;
};

bool sameName(const char *name, const char *wanted)
{
    return qstricmp(name, wanted) == 0; // ASCII letters only; other bytes must be equal
}

// The last element child of that name: the last one counts.
pugi::xml_node child(pugi::xml_node parent, const char *name)
{
    pugi::xml_node found;
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && sameName(n.name(), name))
            found = n;
    return found;
}

// An element's attributes as bytes, references decoded; the last of several
// same-named attributes counts.
class Element {
public:
    explicit Element(pugi::xml_node node) : m_node(node) {}

    std::optional<QByteArray> bytes(const char *name) const
    {
        pugi::xml_attribute found;
        for (pugi::xml_attribute a = m_node.first_attribute(); a; a = a.next_attribute())
            if (sameName(a.name(), name))
                found = a;
        if (!found)
            return std::nullopt;
        return CfgText::DecodeRefs(narrow(found.value()));
    }

    // The integer rule: a present attribute that breaks it reads as -1.
    std::optional<int64_t> integer(const char *name) const
    {
        const auto b = bytes(name);
        if (!b)
            return std::nullopt;
        return CfgText::ParseInt(*b).value_or(-1);
    }
    int64_t integer(const char *name, int64_t missing) const { return integer(name).value_or(missing); }

    // Integer attribute for a field of type T: the value's low-order bits.
    // Returned rather than stored through a reference: the records are packed.
    template <typename T>
    T get(const char *name, int64_t missing) const
    {
        return static_cast<T>(static_cast<uint64_t>(integer(name, missing)));
    }

    // Text attribute stored like StrToField, but byte for byte: at most
    // capacity bytes, the bytes after them left as they were.
    void text(const char *name, uint8_t *field, int capacity, const QByteArray &missing = {}) const
    {
        const QByteArray b = bytes(name).value_or(missing);
        const int len = int(std::min<qsizetype>(b.size(), capacity));
        field[0] = uint8_t(len);
        std::memcpy(field + 1, b.constData(), size_t(len));
    }

private:
    pugi::xml_node m_node;
};

template <typename F>
void forEachElement(pugi::xml_node parent, F &&f)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element)
            f(n);
}

void readFuels(pugi::xml_node root, TTerminalConfig &c)
{
    const pugi::xml_node fuels = child(root, "fuels");
    if (!fuels) { // files of older versions had the one fuel
        c.fuels[0].active = 1;
        c.fuels[0].code = 777;
        StrToField(QStringLiteral("ДТ"), c.fuels[0].name, 9);
        return;
    }
    forEachElement(fuels, [&](pugi::xml_node n) {
        const Element e(n);
        const int64_t index = e.integer("index", -1);
        if (index < 0 || index > 9)
            return;
        TFuelRec &f = c.fuels[index];
        f.active = e.get<uint8_t>("active", 0);
        f.code = e.get<uint16_t>("code", 0);
        e.text("name", f.name, 9, "-");
    });
}

void readTable(pugi::xml_node tbl, int index, const TTankRec &tank, TTankTable &table)
{
    table.Number = index + 1;
    table.HMax = tank.hmax;
    forEachElement(tbl, [&](pugi::xml_node n) {
        const Element e(n);
        const auto level = e.bytes("level");
        const auto value = level ? CfgText::ParseInt(*level) : std::nullopt;
        if (!value) // no usable level: the entry it meant is unknown, so skip it
            return;
        const int64_t entry = *value / 10; // rounds toward zero
        if (entry >= 0 && entry < TTankTable::Entries)
            table.Volumes[entry] = e.get<int32_t>("volume", -1);
    });
    table.Loaded = true;
    table.Modified = true;
}

void readTanks(pugi::xml_node root, TTerminalConfig &c, TTankTables &tables)
{
    forEachElement(child(root, "tanks"), [&](pugi::xml_node n) {
        const Element e(n);
        const int64_t index = e.integer("index", -1);
        if (index < 0 || index > 15 || e.integer("active", 0) == 0)
            return;
        TTankRec &t = c.tanks[index];
        t.active = 1;
        t.fuel_idx = e.get<int8_t>("fuel_idx", 0);
        t.hmin = e.get<int16_t>("hmin", -1);
        t.hmax = e.get<int16_t>("hmax", -1);
        if (const pugi::xml_node adapter = child(n, "adapter")) {
            const Element a(adapter);
            t.adapter_type = a.get<uint8_t>("type", -1);
            t.adapter_comport_no = a.get<uint8_t>("port", -1);
            t.adapter_adr = a.get<uint8_t>("adr", -1);
            t.adapter_h0 = a.get<int16_t>("h0", -1);
        }
        if (const pugi::xml_node tbl = child(n, "tbl"))
            readTable(tbl, int(index), t, tables[size_t(index)]);
    });
}

void readPumps(pugi::xml_node root, TTerminalConfig &c)
{
    forEachElement(child(root, "pumps"), [&](pugi::xml_node n) {
        const Element e(n);
        const int64_t index = e.integer("index", -1);
        if (index < 0 || index > 7)
            return;
        TPumpRec &p = c.pumps[index];
        p.active = e.get<uint8_t>("active", 0);
        int8_t *nozzles[] = {&p.P1, &p.P2, &p.P3, &p.P4, &p.P5};
        const char *names[] = {"P1", "P2", "P3", "P4", "P5"};
        for (int k = 0; k < 5; ++k) {
            if (p.active == 1)
                *nozzles[k] = e.get<int8_t>(names[k], 0);
            else
                *nozzles[k] = -1;
        }
        if (const pugi::xml_node adapter = child(n, "adapter")) {
            const Element a(adapter);
            p.adapter_type = a.get<uint8_t>("type", -1);
            p.adapter_comport_no = a.get<uint8_t>("port", -1);
            p.adapter_adr = a.get<uint8_t>("adr", -1);
        }
    });
}

// printer and host share their first 11 bytes' fields. A missing attribute
// leaves its field as it was: the printer keeps the value it had before the
// load, the host (cleared by the reset) keeps 0.
template <typename Rec>
void readSerialPeer(const Element &e, Rec &r)
{
    const auto set = [&](const char *name, auto field) {
        if (const auto v = e.integer(name))
            field(static_cast<uint64_t>(*v));
    };
    set("active", [&](uint64_t v) { r.active = uint8_t(v); });
    set("port", [&](uint64_t v) { r.port = uint8_t(v); });
    set("parity", [&](uint64_t v) { r.parity = uint8_t(v); });
    set("stopbits", [&](uint64_t v) { r.stopbits = uint8_t(v); });
    set("adr", [&](uint64_t v) { r.adr = uint8_t(v); });
    set("baudrate", [&](uint64_t v) { r.baudrate = int32_t(v); });
    set("timeout", [&](uint64_t v) { r.timeout = uint16_t(v); });
}

// A file lacking tanks, pumps, both modem and gprs, both www and http, or both
// users and admin is read with those parts empty: they stay as ResetConfig
// left them.
// The configuration's elements under the document element (whatever its
// name); a document with none of them is no configuration (an HTML page).
void requireConfiguration(pugi::xml_node root)
{
    static const char *const sections[] = {"azsinfo", "fuels", "tanks", "pumps", "modem", "gprs",
                                           "printer", "www",   "http",  "host",  "users", "admin"};
    for (const char *name : sections)
        if (child(root, name))
            return;
    QStringList names;
    for (const char *name : sections)
        names << QLatin1String(name);
    throw TError(QStringLiteral("В файле нет конфигурации: в корневом элементе <%1> нет ни одного из её разделов (%2)")
                     .arg(QString::fromLatin1(narrow(root.name())).left(40), names.join(QStringLiteral(", "))),
                 {}, TErrorKind::Input);
}

void fill(pugi::xml_node root, TTerminalConfig &c, TTankTables &tables, const QString &legacyOperPassword)
{
    if (const pugi::xml_node n = child(root, "azsinfo")) {
        const Element e(n);
        e.text("organization", c.azsinfo.organization, 39);
        e.text("name", c.azsinfo.name, 19);
        e.text("address", c.azsinfo.address, 39);
    }
    readFuels(root, c);
    readTanks(root, c, tables);
    readPumps(root, c);

    if (const pugi::xml_node n = child(root, "modem")) {
        const Element e(n);
        c.modem.active = e.get<uint8_t>("active", 0);
        c.modem.port = e.get<uint8_t>("port", 1);
        e.text("apn", c.modem.apn, 31);
        e.text("cusd", c.modem.cusd, 9);
        e.text("admin_tel", c.modem.admin_tel, 15);
    } else if (const pugi::xml_node n = child(root, "gprs")) {
        c.modem.active = 1;
        c.modem.port = 1;
        Element(n).text("apn", c.modem.apn, 31);
    }

    if (const pugi::xml_node n = child(root, "printer"))
        readSerialPeer(Element(n), c.printer);

    if (const pugi::xml_node n = child(root, "www")) {
        const Element e(n);
        c.www.active = e.get<uint8_t>("active", 0);
        e.text("server", c.www.server, 31);
        c.www.port = e.get<uint16_t>("port", 1);
        c.www.sync_time = e.get<uint16_t>("sync_time", -1);
    } else if (const pugi::xml_node n = child(root, "http")) {
        const Element e(n);
        c.www.active = 1;
        e.text("name", c.www.server, 31);
        c.www.port = e.get<uint16_t>("port", -1);
        c.www.sync_time = e.get<uint16_t>("sync_time_min", -1);
    }

    if (const pugi::xml_node n = child(root, "host"))
        readSerialPeer(Element(n), c.host);

    if (const pugi::xml_node n = child(root, "users")) {
        const Element e(n);
        e.text("admin_psw", c.users.admin_psw, 9);
        e.text("oper_psw", c.users.oper_psw, 9);
    } else if (const pugi::xml_node n = child(root, "admin")) {
        Element(n).text("psw", c.users.admin_psw, 9);
        StrToField(legacyOperPassword, c.users.oper_psw, 9);
    }
}

} // namespace

TCfgSections AllCfgSections()
{
    return {QStringLiteral("azsinfo"), QStringLiteral("fuels"), QStringLiteral("tanks"),
            QStringLiteral("pumps"),   QStringLiteral("modem"), QStringLiteral("printer"),
            QStringLiteral("www"),     QStringLiteral("host"),  QStringLiteral("users")};
}

void ReadCfg(const QByteArray &document, TTerminalConfig &config, TTankTables &tables,
             const QString &legacyOperPassword, TCfgSections *present)
{
    const Parsed parsed(document); // throws before anything changes
    requireConfiguration(parsed.root());
    if (present) {
        // Older versions' names count as the sections they became.
        static const char *const names[][2] = {{"azsinfo", "azsinfo"}, {"fuels", "fuels"}, {"tanks", "tanks"},
                                               {"pumps", "pumps"},     {"modem", "modem"}, {"gprs", "modem"},
                                               {"printer", "printer"}, {"www", "www"},     {"http", "www"},
                                               {"host", "host"},       {"users", "users"}, {"admin", "users"}};
        present->clear();
        for (const auto &[element, section] : names)
            if (child(parsed.root(), element))
                present->insert(QLatin1String(section));
    }

    // Filled on copies and handed over at the end, so nothing changes on failure.
    TTerminalConfig c = config;
    ResetConfig(c);
    TTankTables t = tables;
    ResetTankTables(t);
    fill(parsed.root(), c, t, legacyOperPassword);
    config = c;
    tables = t;
}
