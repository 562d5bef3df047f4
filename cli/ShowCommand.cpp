// show: a readable summary of a .cfg.
#include "Common.h"
#include "Summary.h"

namespace cli {

namespace {

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli show FILE.cfg\n"
                          "\n"
                          "Печатает сводку файла: АЗС, топливо, резервуары с уровнемерами и таблицами,\n"
                          "ТРК с резервуарами пистолетов, устройства. Пароли не печатаются: только\n"
                          "\"задан\" или \"не задан\".\n");
}

} // namespace

int RunShow(const QStringList &args)
{
    CommandLine a(QStringLiteral("show"), help());
    if (const auto done = a.parse(args, 1))
        return *done;
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(a.operands().first(), config, tables);
    if (!printOut(Summary(config, tables).toUtf8()))
        throw TError(QStringLiteral("не удалось вывести сводку на стандартный вывод"), {}, TErrorKind::File);
    return ExitOk;
}

} // namespace cli
