#pragma once
// tarn-conf-cli as one call: the program's main and the tests both run a
// command line through Run.
#include <QStringList>

namespace cli {

// Runs the command line args (the arguments after the program's name, as
// "read --port 1 -o station.cfg" gives them) and returns the exit status.
// It prints to CurrentOutput() (Output.h). The program holds SIGINT and SIGTERM
// from its start (HoldSignals); Run lets them in as the command needs.
int Run(const QStringList &args);

} // namespace cli
