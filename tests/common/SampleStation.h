#pragma once
#include "common/StationParts.h"
#include "config/TerminalConfig.h"

// A plausible station: three fuels in use and a fourth ("Газ", slot 3) not;
// four tanks in use (slot 3 without a fuel), one that names the unused fuel,
// one gauge type and one port code that no list knows; three dispensers.
// The printer and the host run at 4800 baud, which no rate list offers.
inline TTerminalConfig SampleStation()
{
    using namespace StationParts;
    TTerminalConfig c = Station(QStringLiteral("ООО «Тарн-Ойл»"), QStringLiteral("АЗС №7"));
    StrToField(QStringLiteral("г. Тверь, ул. Заводская, 12"), c.azsinfo.address, 39);
    SetFuels(c, {{1, 92, "А-92"}, {1, 95, "А-95"}, {1, 50, "ДТ"}, {0, 30, "Газ"}});
    // active, fuel, hmin, hmax, gauge type, port, address, h0
    SetTanks(c, {{1, 0, 100, 2500, 3, 2, 1, 0},
                 {1, 1, 100, 2500, 3, 2, 2, 0},
                 {1, 2, 150, 3200, 6, 2, 3, -5},
                 {1, -1, 0, 1800, 1, 1, 4, 12},
                 {0, 3, 0, 0, 0, 0, 0, 0},
                 {0, -1, 0, 0, 5, 0, 0, 0},
                 {0, -1, 0, 0, 0, 9, 0, 0}});
    // active, type, port, address, the nozzles' tanks
    SetPumps(c, {{1, 1, 3, 1, {0, 1, 2, -1, -1}}, {1, 1, 3, 2, {0, 1, 2, -1, -1}}, {1, 1, 3, 3, {2, 4, -1, -1, -1}}});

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
