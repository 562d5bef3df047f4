#pragma once
// A station as the library tests record it: its names and one tank in use
// of the given height, and no calibration tables read.
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <QString>

namespace LibraryStation {

inline TTerminalConfig station(const char *org, const char *name, int hmax = 2000)
{
    TTerminalConfig c = EmptyConfig();
    StrToField(QString::fromUtf8(org), c.azsinfo.organization, 40);
    StrToField(QString::fromUtf8(name), c.azsinfo.name, 20);
    c.tanks[0].active = 1;
    c.tanks[0].hmax = hmax;
    return c;
}

inline TTankTables noTables()
{
    TTankTables t;
    ResetTankTables(t);
    return t;
}

} // namespace LibraryStation
