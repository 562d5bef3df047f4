#pragma once
// The readable summary that "tarn-conf-cli show" prints.
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <QString>

// Station, fuels, tanks with their gauges and tables, dispensers with the
// tank of each nozzle, devices and whether the passwords are set. Sections in
// that order, one line per item, in Russian; passwords are never shown. The printer's cut and copy
// settings are left out: a .cfg does not carry them.
QString Summary(const TTerminalConfig &config, const TTankTables &tables);

// "RS232", "RS485-1", "RS485-2", "UART" for the controller's ports 1 to 4, "-" for 0.
QString PortName(int port);
// The gauge (level adapter) model of a tank's adapter_type.
QString GaugeName(int type);

// The same configuration field by field, as `show --keys` prints it: each
// field a line "KEY = VALUE  # caption", the value as a template writes it,
// so that lines can be copied into a template. Pages of single controls in
// full, the grids' records in use only; a password only as "задан" or "пусто"
// on a comment line; a tank's table as a comment; the printer's cut and copy
// settings left out as in the summary.
QString KeyedSummary(const TTerminalConfig &config, const TTankTables &tables);
