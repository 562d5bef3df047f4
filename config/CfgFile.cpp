/*
 * Builds a .cfg document in memory, in one pass, from a configuration and its tank tables.
 * WriteCfg walks the sections in a fixed order and passes each element to Writer, which only
 * appends text; num and text prepare the attribute values beforehand. Fuels, tanks and pumps with
 * active 0 are left out, so the rest carry their index, by which ReadCfg puts them back in the
 * same slots. The legacy password lookup is separate: its result is an argument for ReadCfg, and
 * the writer does not use it.
 */
#include "CfgFile.h"

#include "CfgText.h"

#include <QSettings>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

// The field's significant bytes, as FieldToStr sees them but without decoding.
QByteArray fieldBytes(const uint8_t *field, int capacity)
{
    // The first byte holds the length. It is capped, so a length byte of 200 in a 9-byte field
    // yields 9 bytes instead of running into the next field.
    const int len = std::min<int>(field[0], capacity);
    return QByteArray(reinterpret_cast<const char *>(field + 1), len);
}

using Attr = std::pair<const char *, QByteArray>;

// Widening to qint64 keeps the sign of every field type: an int8_t of -1 gives "-1", a uint16_t of
// 65535 gives "65535".
Attr num(const char *name, qint64 value)
{
    return {name, QByteArray::number(value)};
}

Attr text(const char *name, const uint8_t *field, int capacity)
{
    return {name, CfgText::Escape(fieldBytes(field, capacity))};
}

// Keeps no stack of open elements: the caller must match each element written with hasChildren
// true by a close of the same depth and name. Values are put between the quotes as they are, so
// they must arrive escaped.
class Writer {
public:
    // ReadCfg ignores the encoding declared here and takes each byte as one character.
    Writer() { m_out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"; }

    // An element of its own line; with children it stays open until close().
    void element(int depth, const char *name, std::initializer_list<Attr> attrs, bool hasChildren)
    {
        m_out.append(2 * depth, ' ');
        m_out += '<';
        m_out += name;
        for (const auto &[attr, value] : attrs) {
            m_out += ' ';
            m_out += attr;
            m_out += "=\"";
            m_out += value;
            m_out += '"';
        }
        m_out += hasChildren ? ">\r\n" : "/>\r\n";
    }
    void close(int depth, const char *name)
    {
        m_out.append(2 * depth, ' ');
        m_out += "</";
        m_out += name;
        m_out += ">\r\n";
    }
    // Moves the buffer out, so this is the last call on a Writer.
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

// Number of tbl entries: levels 0, 10, ... up to hmax, at most 400.
int tableEntries(int16_t hmax)
{
    // Negative hmax needs its own test, since -1 / 10 + 1 would give 1. An hmax of 1505 gives 151
    // entries, the last at level 1500; 4000 would give 401 and is cut to 400.
    return hmax < 0 ? 0 : std::min(TTankTable::Entries, hmax / 10 + 1);
}

} // namespace

QByteArray WriteCfg(const TTerminalConfig &config, const TTankTables &tables,
                    const std::array<bool, 16> &withoutTable)
{
    Writer w;
    w.element(1, "configure", {}, true);

    const auto &info = config.azsinfo;
    w.element(2, "azsinfo",
              {text("organization", info.organization, 39), text("name", info.name, 19),
               text("address", info.address, 39)},
              false);

    const bool anyFuel = std::any_of(std::begin(config.fuels), std::end(config.fuels),
                                     [](const TFuelRec &f) { return f.active != 0; });
    // Written even with no active fuel, as an empty element: without it ReadCfg would assume the
    // single fuel of older versions.
    w.element(2, "fuels", {}, anyFuel);
    for (int i = 0; i < 10; ++i) {
        const TFuelRec &f = config.fuels[i];
        if (f.active == 0)
            continue;
        w.element(3, "item",
                  {num("index", i), num("active", f.active), num("code", f.code), text("name", f.name, 9)},
                  false);
    }
    if (anyFuel)
        w.close(2, "fuels");

    const bool anyTank = std::any_of(std::begin(config.tanks), std::end(config.tanks),
                                     [](const TTankRec &t) { return t.active != 0; });
    w.element(2, "tanks", {}, anyTank);
    for (int i = 0; i < 16; ++i) {
        const TTankRec &t = config.tanks[i];
        if (t.active == 0)
            continue;
        const bool withTable = !withoutTable[size_t(i)];
        // Must agree with the two conditions below, or the item's closing tag would be missing or
        // left over. A table with no entries still counts, as it is written as an empty tbl.
        const bool hasChildren = t.adapter_type != 0 || withTable;
        w.element(3, "item",
                  {num("index", i), num("active", t.active), num("fuel_idx", t.fuel_idx),
                   num("hmin", t.hmin), num("hmax", t.hmax)},
                  hasChildren);
        if (t.adapter_type != 0)
            w.element(4, "adapter",
                      {num("type", t.adapter_type), num("port", t.adapter_comport_no),
                       num("adr", t.adapter_adr), num("h0", t.adapter_h0)},
                      false);
        if (withTable) {
            const int entries = tableEntries(t.hmax);
            w.element(4, "tbl", {}, entries > 0);
            // ReadCfg divides the level by 10 to find the entry again: j = 150 is written as level
            // 1500 and returns to entry 150.
            for (int j = 0; j < entries; ++j)
                w.element(5, "item", {num("level", 10 * j), num("volume", tables[size_t(i)].Volumes[j])}, false);
            if (entries > 0)
                w.close(4, "tbl");
        }
        if (hasChildren)
            w.close(3, "item");
    }
    if (anyTank)
        w.close(2, "tanks");

    const bool anyPump = std::any_of(std::begin(config.pumps), std::end(config.pumps),
                                     [](const TPumpRec &p) { return p.active != 0; });
    w.element(2, "pumps", {}, anyPump);
    for (int i = 0; i < 8; ++i) {
        const TPumpRec &p = config.pumps[i];
        if (p.active == 0)
            continue;
        w.element(3, "item",
                  {num("index", i), num("active", p.active), num("P1", p.P1), num("P2", p.P2),
                   num("P3", p.P3), num("P4", p.P4), num("P5", p.P5)},
                  p.adapter_type != 0);
        // The adapter is a pump's only possible child, so the item is closed here; without one it
        // was already closed by its own tag.
        if (p.adapter_type != 0) {
            w.element(4, "adapter",
                      {num("type", p.adapter_type), num("port", p.adapter_comport_no), num("adr", p.adapter_adr)},
                      false);
            w.close(3, "item");
        }
    }
    if (anyPump)
        w.close(2, "pumps");

    const auto &m = config.modem;
    w.element(2, "modem",
              {num("active", m.active), num("port", m.port), text("apn", m.apn, 31), text("cusd", m.cusd, 9),
               text("admin_tel", m.admin_tel, 15)},
              false);
    const auto &pr = config.printer;
    // Written even when inactive, because ReadCfg keeps the printer's previous values for whatever
    // the file lacks.
    w.element(2, "printer",
              {num("active", pr.active), num("port", pr.port), num("baudrate", pr.baudrate),
               num("parity", pr.parity), num("stopbits", pr.stopbits), num("timeout", pr.timeout),
               num("adr", pr.adr)},
              false);
    const auto &www = config.www;
    w.element(2, "www",
              {num("active", www.active), text("server", www.server, 31), num("port", www.port),
               num("sync_time", www.sync_time)},
              false);
    const auto &h = config.host;
    w.element(2, "host",
              {num("active", h.active), num("port", h.port), num("baudrate", h.baudrate),
               num("parity", h.parity), num("stopbits", h.stopbits), num("timeout", h.timeout),
               num("adr", h.adr)},
              false);
    const auto &u = config.users;
    w.element(2, "users", {text("admin_psw", u.admin_psw, 9), text("oper_psw", u.oper_psw, 9)}, false);

    w.close(1, "configure");
    return w.take();
}

QString LegacyOperPassword(const QSettings &settings)
{
    // The built-in value applies only when the key is absent; a stored empty string is returned as
    // it is.
    return settings.value(QStringLiteral("legacy/oper_psw"), QStringLiteral("528064")).toString();
}
