// report: the visit report of a station of the library or of a .cfg file, as a PDF.
#include "Common.h"

#include "library/Library.h"
#include "report/ReportDocument.h"
#include "report/VisitReport.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// section(..., 0, 1) keeps the first two lines of LibraryHelp and drops the newline after them, so
// one is added back.
QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli report СТАНЦИЯ|FILE.cfg [--since РЕВ] [--library DIR] -o FILE.pdf\n"
                          "\n"
                          "Отчёт о визите в PDF: станция (название, ключ, связь, дата, инженер),\n"
                          "конфигурация контроллера по страницам окна, изменения визита (каждое поле:\n"
                          "было и стало), ревизия резервной копии до записи, итог проверки\n"
                          "конфигурации и градуировочная таблица каждого используемого резервуара с\n"
                          "графиком.\n"
                          "\n"
                          "СТАНЦИЯ: станция библиотеки станций, её текущая ревизия; FILE.cfg: файл\n"
                          "конфигурации (изменения визита берутся из библиотеки, когда в ней есть эта\n"
                          "станция).\n"
                          "Изменения визита: ревизии записи в контроллер начиная с --since РЕВ (начало\n"
                          "номера ревизии, ~N или дата ГГГГ-ММ-ДД, как в library), без --since — с\n"
                          "начала сегодняшнего дня; было — ревизия перед первой из них (резервная\n"
                          "копия), стало — последняя.\n"
                          "\n"
                          "  -o, --output FILE.pdf  куда записать отчёт\n"
                          "\n")
        + QString::fromUtf8(LibraryHelp).section(QLatin1Char('\n'), 0, 1) + QLatin1Char('\n');
}

// The suffix is tested first, so a name ending in .cfg goes to the file branch even when no such
// file exists, instead of being looked up as a station. A name with another ending counts as a
// file when it exists on disk.
bool isFile(const QString &operand)
{
    return operand.endsWith(QStringLiteral(".cfg"), Qt::CaseInsensitive) || QFileInfo(operand).isFile();
}

} // namespace

int RunReport(const QStringList &args)
{
    CommandLine a(QStringLiteral("report"), help());
    a.addValueOption({QStringLiteral("o"), QStringLiteral("output")});
    a.addValueOption({QStringLiteral("since")});
    a.addValueOption({QStringLiteral("library")});
    if (const auto done = a.parse(args, 1))
        return *done;
    const QString output = a.value(QStringLiteral("output"));
    if (output.isEmpty())
        a.usage(QStringLiteral("не указан файл отчёта (-o FILE.pdf)"));
    // The destination is checked before the library is opened or the configuration loaded, so that
    // a bad path ends the command before the work is done.
    checkOutput(a, QStringLiteral("-o"), output);
    const QString operand = a.operands().first();
    const LibraryChoice library = libraryFor(a);
    const QString since = a.value(QStringLiteral("since"));

    Report::TVisitReport report;
    if (isFile(operand)) {
        // Needed in this branch alone: the operand is a path here, and a report written to the
        // same path would replace the configuration it describes. A station name is no path.
        checkDistinct(a, {{operand, operand}, {QStringLiteral("-o"), output}});
        TTerminalConfig config = EmptyConfig();
        TTankTables tables;
        loadCfg(operand, config, tables);
        // The library path and --since go along even for a file, because the changes of the visit
        // come from the library when it has this station.
        report = Report::ConfigReport(config, tables,
                                      QStringLiteral("файл %1").arg(QDir::toNativeSeparators(QFileInfo(operand).absoluteFilePath())),
                                      library.Path, {}, {}, since, library.Author);
    } else {
        const Library::TLibrary opened(library.Path, false);
        report = Report::StationReport(opened, operand, since, library.Author);
    }
    Report::WriteReportPdf(report, output);
    return ExitOk;
}

} // namespace cli
