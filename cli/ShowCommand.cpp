// show: a readable summary of a .cfg.
#include "Common.h"
#include "Summary.h"

namespace cli {

namespace {

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli show [--keys] FILE.cfg\n"
                          "\n"
                          "Печатает сводку файла: АЗС, топливо, резервуары с уровнемерами и таблицами,\n"
                          "ТРК с резервуарами пистолетов, устройства. Пароли не печатаются: только\n"
                          "\"задан\" или \"не задан\".\n"
                          "\n"
                          "  --keys  поле за полем: КЛЮЧ = ЗНАЧЕНИЕ и подпись поля (ключи: fields --help);\n"
                          "          строки годятся для шаблона (fleet check)\n");
}

} // namespace

// The text is built whole in memory after loadCfg has returned, so a file that cannot be loaded
// leaves standard output empty.
int RunShow(const QStringList &args)
{
    CommandLine a(QStringLiteral("show"), help());
    a.addFlag(QStringLiteral("keys"));
    if (const auto done = a.parse(args, 1))
        return *done;
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(a.operands().first(), config, tables);
    // The tables go along with the configuration because both texts say, tank by tank, whether a
    // calibration table is loaded.
    const QString text = a.has(QStringLiteral("keys")) ? KeyedSummary(config, tables) : Summary(config, tables);
    // Raised as an error so that a script redirecting the summary to a full disk does not see
    // ExitOk.
    if (!printOut(text.toUtf8()))
        throw TError(QStringLiteral("не удалось вывести сводку на стандартный вывод"), {}, TErrorKind::File);
    return ExitOk;
}

} // namespace cli
