/*
 * Builds one fixed station configuration in memory, so that pages can be filled without a
 * controller. It starts from an empty configuration, applies ResetConfig and then overwrites the
 * records it cares about, so slots it does not touch keep what the reset gave them. The order
 * matters, since a reset after the assignments would undo them. Each call returns a separate
 * value, which the caller may change freely.
 */
#pragma once
#include "config/TerminalConfig.h"

// A plausible station: three fuels in use and a fourth ("Газ", slot 3) not;
// four tanks in use (slot 3 without a fuel), one that names the unused fuel,
// one gauge type and one port code that no list knows; three dispensers.
// The printer and the host run at 4800 baud, which no rate list offers.
inline TTerminalConfig SampleStation()
{
    TTerminalConfig c = EmptyConfig();
    ResetConfig(c);
    // The number is the text's capacity; the field itself is one byte longer, with the length in
    // front.
    StrToField(QStringLiteral("ООО «Тарн-Ойл»"), c.azsinfo.organization, 39);
    StrToField(QStringLiteral("АЗС №7"), c.azsinfo.name, 19);
    StrToField(QStringLiteral("г. Тверь, ул. Заводская, 12"), c.azsinfo.address, 39);

    const struct { int active, code; const char *name; } fuels[] = {
        {1, 92, "А-92"}, {1, 95, "А-95"}, {1, 50, "ДТ"}, {0, 30, "Газ"}};
    for (int i = 0; i < 4; ++i) {
        c.fuels[i].active = uint8_t(fuels[i].active);
        c.fuels[i].code = uint16_t(fuels[i].code);
        StrToField(QString::fromUtf8(fuels[i].name), c.fuels[i].name, 9);
    }

    // Row i fills tank slot i. The fuel is a zero-based fuel slot and -1 means none; the port and
    // the type are raw codes.
    const struct { int active, fuel, hmin, hmax, type, port, adr, h0; } tanks[] = {
        {1, 0, 100, 2500, 3, 2, 1, 0},    {1, 1, 100, 2500, 3, 2, 2, 0}, {1, 2, 150, 3200, 6, 2, 3, -5},
        {1, -1, 0, 1800, 1, 1, 4, 12},    {0, 3, 0, 0, 0, 0, 0, 0},      {0, -1, 0, 0, 5, 0, 0, 0},
        {0, -1, 0, 0, 0, 9, 0, 0}};
    for (int i = 0; i < 7; ++i) {
        TTankRec &t = c.tanks[i];
        t.active = uint8_t(tanks[i].active);
        t.fuel_idx = int8_t(tanks[i].fuel);
        t.hmin = int16_t(tanks[i].hmin);
        t.hmax = int16_t(tanks[i].hmax);
        t.adapter_type = uint8_t(tanks[i].type);
        t.adapter_comport_no = uint8_t(tanks[i].port);
        t.adapter_adr = uint8_t(tanks[i].adr);
        t.adapter_h0 = int16_t(tanks[i].h0);
    }

    // The p values are zero-based tank slots, -1 for no nozzle. The third dispenser's 4 names a
    // tank that is not in use.
    const struct { int active, type, port, adr, p[5]; } pumps[] = {
        {1, 1, 3, 1, {0, 1, 2, -1, -1}}, {1, 1, 3, 2, {0, 1, 2, -1, -1}}, {1, 1, 3, 3, {2, 4, -1, -1, -1}}};
    for (int i = 0; i < 3; ++i) {
        TPumpRec &p = c.pumps[i];
        p.active = uint8_t(pumps[i].active);
        p.adapter_type = uint8_t(pumps[i].type);
        p.adapter_comport_no = uint8_t(pumps[i].port);
        p.adapter_adr = uint8_t(pumps[i].adr);
        // The record has five separate fields, so an array of pointers lets the loop reach them.
        int8_t *nozzles[] = {&p.P1, &p.P2, &p.P3, &p.P4, &p.P5};
        for (int n = 0; n < 5; ++n)
            *nozzles[n] = int8_t(pumps[i].p[n]);
    }

    c.modem.active = 1;
    c.modem.port = 4;
    StrToField(QStringLiteral("internet.mts.ru"), c.modem.apn, 31);
    StrToField(QStringLiteral("*100#"), c.modem.cusd, 9);
    StrToField(QStringLiteral("+79161234567"), c.modem.admin_tel, 15);

    c.printer = TPrinterRec{1, 1, 1, 4800, 0, 0, 500, 1, 0};
    c.www.active = 1;
    StrToField(QStringLiteral("azs.example.ru"), c.www.server, 31);
    c.www.port = 8080;
    c.www.sync_time = 15;
    c.host = THostRec{0, 1, 2, 4800, 2, 1, 1000};
    StrToField(QStringLiteral("1234"), c.users.admin_psw, 9);
    StrToField(QStringLiteral("0000"), c.users.oper_psw, 9);
    return c;
}
