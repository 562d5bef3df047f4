// tarn-conf-cli: reads, writes, converts and shows controller configurations
// from a script. Everything it does is a call into the core (config/,
// terminal/, library/), the code the window uses; the commands (tarncli) hold
// only their arguments and the printing, and their table is in Tool.cpp. This
// file only starts the program.
#include "Common.h"
#include "Tool.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>
#include <memory>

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
    // The report lays out text and draws charts: that takes Qt Gui's fonts,
    // with no display needed (the minimal platform with the system's fonts,
    // unless another is chosen).
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "report") == 0) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    return cli::Run(QCoreApplication::arguments().mid(1));
}
