#pragma once
// A station that holds together, for the whole-configuration rules: every
// reference of a part in use points at a part in use, every device has a line
// and address of its own. Parts not in use carry junk the rules must ignore:
// fuel slot 3 without a name or code, tank slot 4 naming that fuel, dispenser
// slot 5 whose nozzle draws from a tank not in use, a host link switched off
// on the printer's port.
//
// Lines: printer RS232 (1), gauges RS485-1 (2) at addresses 1, 2, 3,
// dispenser controllers RS485-2 (3) at 1 and 2, modem UART (4).
#include "common/StationParts.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

inline TTerminalConfig CleanStation()
{
    using namespace StationParts;
    TTerminalConfig c = Station(QStringLiteral("ООО «Тарн-Ойл»"), QStringLiteral("АЗС №3"));
    SetFuels(c, {{1, 92, "АИ-92"}, {1, 95, "АИ-95"}, {1, 50, "ДТ"}, {0, 0, ""}});
    // active, fuel, hmin, hmax, gauge type, port, address
    SetTanks(c, {{1, 0, 100, 2500, 1, 2, 1},
                 {1, 1, 100, 2500, 1, 2, 2},
                 {1, 2, 150, 3000, 2, 2, 3},
                 {0, -1, 0, 0, 0, 0, 0},
                 {0, 3, 0, 5000, 1, 2, 1}});
    // active, type, port, address, the nozzles' tanks
    SetPumps(c, {{1, 1, 3, 1, {0, 1, -1, -1, -1}},
                 {1, 1, 3, 2, {2, 0, 1, -1, -1}},
                 {0, 0, 0, 0, {-1, -1, -1, -1, -1}},
                 {0, 0, 0, 0, {-1, -1, -1, -1, -1}},
                 {0, 0, 0, 0, {-1, -1, -1, -1, -1}},
                 {0, 1, 3, 1, {7, -1, -1, -1, -1}}});

    c.modem.active = 1;
    c.modem.port = 4;
    StrToField(QStringLiteral("internet.mts.ru"), c.modem.apn, 31);
    c.printer = TPrinterRec{1, 1, 1, 9600, 0, 0, 500, 1, 0};
    c.www.active = 1;
    StrToField(QStringLiteral("tarn.example.ru"), c.www.server, 31);
    c.www.port = 8080;
    c.www.sync_time = 15;
    c.host = THostRec{0, 1, 1, 9600, 0, 0, 100};
    return c;
}

// Tables of the three tanks in use, loaded and rising over all 400 levels:
// volume 40 * j + j * j / 4 at level 10 * j.
inline TTankTables CleanTables()
{
    TTankTables tables;
    ResetTankTables(tables);
    for (int i = 0; i < 3; ++i) {
        tables[size_t(i)].Loaded = true;
        for (int j = 0; j < TTankTable::Entries; ++j)
            tables[size_t(i)].Volumes[j] = 40 * j + j * j / 4;
    }
    return tables;
}
