// The sample station seeded into an empty folder: texts in code page 1251,
// four tanks with calibration tables, three dispensers.
#include "Station.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace emu {

namespace {

class Writer {
public:
    explicit Writer(Bytes &b) : m_b(b) {}
    void u8(std::size_t at, int v) { m_b.at(at) = static_cast<unsigned char>(v & 0xFF); }
    void u16(std::size_t at, int v) { u8(at, v); u8(at + 1, v >> 8); }
    void s32(std::size_t at, std::int32_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            u8(at + i, int(u >> (8 * i)));
    }
    // One length byte, then at most cap characters; the rest of the field stays zero.
    void str(std::size_t at, std::size_t cap, const char *text)
    {
        std::size_t n = std::strlen(text);
        if (n > cap)
            n = cap;
        u8(at, int(n));
        std::memcpy(m_b.data() + at + 1, text, n);
    }

private:
    Bytes &m_b;
};

struct Fuel { bool active; int code; const char *name; };
struct Tank { int fuel, type, port, adr, h0, hmin, hmax; };
struct Pump { int port, adr; int nozzles[5]; };
struct Shape { double lengthDm; };

// Organization "ООО Тарн-Ойл", name "АЗС №7", address "г. Тверь, ул. Речная, 12".
const char kOrganization[] = "\xCE\xCE\xCE \xD2\xE0\xF0\xED-\xCE\xE9\xEB";
const char kName[] = "\xC0\xC7\xD1 \xB9" "7";
const char kAddress[] = "\xE3. \xD2\xE2\xE5\xF0\xFC, \xF3\xEB. \xD0\xE5\xF7\xED\xE0\xFF, 12";

const Fuel kFuels[] = {
    {true, 92, "\xC0\xC8-92"},   // АИ-92
    {true, 95, "\xC0\xC8-95"},   // АИ-95
    {true, 777, "\xC4\xD2"},     // ДТ
    {true, 500, "\xC3\xE0\xE7"}, // Газ
};

// Every gauge and dispenser controller on the line RS485-2, each at its own
// address; fields that sit side by side hold different values, so that a
// swap of two of them shows.
const Tank kTanks[] = {
    {0, 2, 3, 4, 0, 100, 3000},
    {2, 4, 3, 5, 5, 110, 3000},
    {2, 7, 3, 6, -10, 120, 2800},
    {0, 8, 3, 7, 2, 90, 2500},
};
const double kTankLengthDm[] = {60.0, 45.0, 70.0, 40.0};

const Pump kPumps[] = {
    {3, 2, {0, 1, -1, -1, -1}},
    {3, 9, {1, 2, 0, -1, -1}},
    {3, 10, {3, 2, -1, -1, -1}},
};

// Litres in a lying cylinder of the given diameter filled to level (both mm).
double cylinderLitres(double levelMm, double diameterMm, double lengthDm)
{
    const double r = diameterMm / 200.0; // dm
    const double h = levelMm / 100.0;
    const double area = r * r * std::acos((r - h) / r) - (r - h) * std::sqrt(std::max(0.0, 2 * r * h - h * h));
    return area * lengthDm;
}

} // namespace

Bytes sampleConfig()
{
    Bytes b(kConfigSize, 0);
    Writer w(b);
    w.str(0, 39, kOrganization);
    w.str(40, 19, kName);
    w.str(60, 39, kAddress);

    for (std::size_t i = 0; i < sizeof kFuels / sizeof kFuels[0]; ++i) {
        const std::size_t at = 100 + 17 * i;
        w.u8(at, kFuels[i].active);
        w.u16(at + 1, kFuels[i].code);
        w.str(at + 3, 9, kFuels[i].name);
    }

    for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t at = 270 + 16 * i;
        w.u8(at + 1, -1);
        if (i < sizeof kTanks / sizeof kTanks[0]) {
            const Tank &t = kTanks[i];
            w.u8(at, 1);
            w.u8(at + 1, t.fuel);
            w.u8(at + 2, t.type);
            w.u8(at + 3, t.port);
            w.u8(at + 4, t.adr);
            w.u16(at + 5, t.h0);
            w.u16(at + 7, t.hmin);
            w.u16(at + 9, t.hmax);
        }
    }

    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = 526 + 17 * i;
        for (int n = 0; n < 5; ++n)
            w.u8(at + 4 + n, -1);
        if (i < sizeof kPumps / sizeof kPumps[0]) {
            const Pump &p = kPumps[i];
            w.u8(at, 1);
            w.u8(at + 1, 1); // Slavutich
            w.u8(at + 2, p.port);
            w.u8(at + 3, p.adr);
            for (int n = 0; n < 5; ++n)
                w.u8(at + 4 + n, p.nozzles[n]);
        }
    }

    // modem on UART, printer on RS485-1, host (off) on RS232: no two share a
    // port, an address or a neighbour's value
    w.u8(662, 1);
    w.u8(663, 4);
    w.str(664, 31, "internet");
    w.str(696, 9, "*100#");
    w.str(706, 15, "+79051234567");

    // printer
    w.u8(742, 1);
    w.u8(743, 3);
    w.u8(744, 2);
    w.s32(745, 115200);
    w.u8(749, 2);
    w.u8(750, 0);
    w.u16(751, 1000);
    w.u8(753, 2);
    w.u8(754, 1);

    // www
    w.u8(760, 1);
    w.str(761, 31, "monitor.tarn-oil.ru");
    w.u16(793, 80);
    w.u16(795, 15);

    // host (off)
    w.u8(860, 0);
    w.u8(861, 5);
    w.u8(862, 1);
    w.s32(863, 9600);
    w.u8(867, 1);
    w.u8(868, 0);
    w.u16(869, 500);

    // users
    w.str(878, 9, "7777");
    w.str(888, 9, "1111");
    return b;
}

Bytes sampleTanks()
{
    Bytes b(kTanksSize, 0);
    Writer w(b);
    for (std::size_t i = 0; i < sizeof kTanks / sizeof kTanks[0]; ++i) {
        const double diameter = kTanks[i].hmax;
        // Volumes rise strictly up to hmax; the entries above it stay zero.
        for (std::size_t j = 0; j < kTableSize / 4 && 10.0 * j <= diameter; ++j) {
            const double litres = cylinderLitres(10.0 * j, diameter, kTankLengthDm[i]);
            w.s32(i * kTableSize + 4 * j, std::int32_t(std::lround(litres)));
        }
    }
    return b;
}

} // namespace emu
