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
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

inline TTerminalConfig CleanStation()
{
    TTerminalConfig c = EmptyConfig();
    ResetConfig(c);
    StrToField(QStringLiteral("ООО «Тарн-Ойл»"), c.azsinfo.organization, 39);
    StrToField(QStringLiteral("АЗС №3"), c.azsinfo.name, 19);

    const struct { int active, code; const char *name; } fuels[] = {
        {1, 92, "АИ-92"}, {1, 95, "АИ-95"}, {1, 50, "ДТ"}, {0, 0, ""}};
    for (int i = 0; i < 4; ++i) {
        c.fuels[i].active = uint8_t(fuels[i].active);
        c.fuels[i].code = uint16_t(fuels[i].code);
        StrToField(QString::fromUtf8(fuels[i].name), c.fuels[i].name, 9);
    }

    const struct { int active, fuel, hmin, hmax, type, port, adr; } tanks[] = {
        {1, 0, 100, 2500, 1, 2, 1}, {1, 1, 100, 2500, 1, 2, 2}, {1, 2, 150, 3000, 2, 2, 3},
        {0, -1, 0, 0, 0, 0, 0},     {0, 3, 0, 5000, 1, 2, 1}};
    for (int i = 0; i < 5; ++i) {
        TTankRec &t = c.tanks[i];
        t.active = uint8_t(tanks[i].active);
        t.fuel_idx = int8_t(tanks[i].fuel);
        t.hmin = int16_t(tanks[i].hmin);
        t.hmax = int16_t(tanks[i].hmax);
        t.adapter_type = uint8_t(tanks[i].type);
        t.adapter_comport_no = uint8_t(tanks[i].port);
        t.adapter_adr = uint8_t(tanks[i].adr);
    }

    const struct { int active, type, port, adr, p[5]; } pumps[] = {
        {1, 1, 3, 1, {0, 1, -1, -1, -1}}, {1, 1, 3, 2, {2, 0, 1, -1, -1}}, {0, 0, 0, 0, {-1, -1, -1, -1, -1}},
        {0, 0, 0, 0, {-1, -1, -1, -1, -1}}, {0, 0, 0, 0, {-1, -1, -1, -1, -1}}, {0, 1, 3, 1, {7, -1, -1, -1, -1}}};
    for (int i = 0; i < 6; ++i) {
        TPumpRec &p = c.pumps[i];
        p.active = uint8_t(pumps[i].active);
        p.adapter_type = uint8_t(pumps[i].type);
        p.adapter_comport_no = uint8_t(pumps[i].port);
        p.adapter_adr = uint8_t(pumps[i].adr);
        int8_t *nozzles[] = {&p.P1, &p.P2, &p.P3, &p.P4, &p.P5};
        for (int n = 0; n < 5; ++n)
            *nozzles[n] = int8_t(pumps[i].p[n]);
    }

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
