// tarn-conf-cli: reads, writes, converts and shows controller configurations
// from a script. Everything it does is a call into the core (config/,
// terminal/, library/), the code the window uses; the commands (tarncli) hold
// only their arguments and the printing, and their table is in Tool.cpp. This
// file only starts the program.
#include "Common.h"
#include "Tool.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv)
{
    cli::HoldSignals(); // before anything starts: see HoldSignals
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    return cli::Run(QCoreApplication::arguments().mid(1));
}
