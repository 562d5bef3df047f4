#pragma once
// The pieces the test stations are built from: a reset configuration with the
// station's names, and the fuels, tanks and dispensers from one row each,
// slot by slot from the first.
#include "config/TerminalConfig.h"

#include <QString>

#include <cstdint>
#include <initializer_list>

namespace StationParts {

struct TFuelRow {
    int active, code;
    const char *name; // UTF-8
};

struct TTankRow {
    int active, fuel, hmin, hmax, type, port, adr;
    int h0 = 0;
};

struct TPumpRow {
    int active, type, port, adr;
    int p[5]; // the nozzles' tanks, -1 for none
};

// A configuration reset to the controller's defaults, with the station's names.
inline TTerminalConfig Station(const QString &organization, const QString &name)
{
    TTerminalConfig c = EmptyConfig();
    ResetConfig(c);
    StrToField(organization, c.azsinfo.organization, 39);
    StrToField(name, c.azsinfo.name, 19);
    return c;
}

inline void SetFuels(TTerminalConfig &c, std::initializer_list<TFuelRow> rows)
{
    int i = 0;
    for (const TFuelRow &row : rows) {
        c.fuels[i].active = uint8_t(row.active);
        c.fuels[i].code = uint16_t(row.code);
        StrToField(QString::fromUtf8(row.name), c.fuels[i].name, 9);
        ++i;
    }
}

inline void SetTanks(TTerminalConfig &c, std::initializer_list<TTankRow> rows)
{
    int i = 0;
    for (const TTankRow &row : rows) {
        TTankRec &t = c.tanks[i++];
        t.active = uint8_t(row.active);
        t.fuel_idx = int8_t(row.fuel);
        t.hmin = int16_t(row.hmin);
        t.hmax = int16_t(row.hmax);
        t.adapter_type = uint8_t(row.type);
        t.adapter_comport_no = uint8_t(row.port);
        t.adapter_adr = uint8_t(row.adr);
        t.adapter_h0 = int16_t(row.h0);
    }
}

inline void SetPumps(TTerminalConfig &c, std::initializer_list<TPumpRow> rows)
{
    int i = 0;
    for (const TPumpRow &row : rows) {
        TPumpRec &p = c.pumps[i++];
        p.active = uint8_t(row.active);
        p.adapter_type = uint8_t(row.type);
        p.adapter_comport_no = uint8_t(row.port);
        p.adapter_adr = uint8_t(row.adr);
        int8_t *nozzles[] = {&p.P1, &p.P2, &p.P3, &p.P4, &p.P5};
        for (int n = 0; n < 5; ++n)
            *nozzles[n] = int8_t(row.p[n]);
    }
}

} // namespace StationParts
