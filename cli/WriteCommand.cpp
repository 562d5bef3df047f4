// write: a .cfg into the controller.
#include "Common.h"

#include "config/ConfigDiff.h"
#include "terminal/Controller.h"
#include "terminal/SafeWrite.h"
#include "terminal/Terminal.h"

#include <QDir>

namespace cli {

namespace {

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli write [--port N | --device PATH] [--timeout MS] [--strict]\n"
                          "                             [--dry-run] [--no-backup] [--no-verify]\n"
                          "                             [--backup-dir DIR] FILE.cfg\n"
                          "\n"
                          "Записывает в контроллер конфигурацию из FILE.cfg (файл \"config\") и таблицы\n"
                          "резервуаров, которые есть в файле.\n"
                          "Сначала читает конфигурацию контроллера: то, чего в .cfg нет (отрезка чека и\n"
                          "копия документа у принтера), остаётся как в контроллере; если контроллер не\n"
                          "ответил, ничего не записывается. Затем читает таблицы, которые будут записаны,\n"
                          "печатает различия (по одному в строке) и сохраняет резервную копию того, что\n"
                          "было в контроллере (.cfg в папке резервных копий; хранятся 100 последних).\n"
                          "Записываются только отличающиеся куски по 32 байта, после \"config\" выполняется\n"
                          "\"reload\"; записанное читается обратно и сравнивается побайтно; при расхождении\n"
                          "файл записывается целиком и проверяется ещё раз.\n"
                          "При сбое сообщение говорит, что теперь содержит контроллер.\n"
                          "\n"
                          "Перед записью проверяет конфигурацию, как check, и печатает находки на\n"
                          "стандартный поток ошибок.\n"
                          "  --strict       при любом предупреждении ничего не записывать (код 1);\n"
                          "                 замечания запись не останавливают\n"
                          "  --dry-run          только напечатать различия, ничего не записывать\n"
                          "  --no-backup        не сохранять резервную копию\n"
                          "  --no-verify        не читать записанное обратно\n"
                          "  --backup-dir DIR   папка резервных копий (по умолчанию: папка данных\n"
                          "                     пользователя, backups)\n"
                          "\n")
        + QString::fromUtf8(PortHelp);
}

} // namespace

int RunWrite(const QStringList &args)
{
    CommandLine a(QStringLiteral("write"), help());
    a.addPortOptions();
    a.addFlag(QStringLiteral("strict"));
    a.addValueOption({QStringLiteral("backup-dir")});
    for (const char *flag : {"dry-run", "no-backup", "no-verify"})
        a.addFlag(QLatin1String(flag));
    if (const auto done = a.parse(args, 1))
        return *done;
    const QString file = a.operands().first();

    // The file is checked before the port is touched.
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(file, config, tables);

    // What a .cfg does not carry (the printer's cut and copy settings) stays as
    // the controller holds it: the file is loaded over the controller's
    // configuration, as the window loads it over the one it has read.
    TTerminal terminal;
    openPort(terminal, a);
    Progress progress;
    TControllerState state;
    progress.Show(QStringLiteral("Чтение конфигурации..."));
    try {
        ReadConfig(terminal, config, state);
    } catch (const TError &e) {
        fail(QStringLiteral("не удалось прочитать конфигурацию контроллера, ничего не записано"), e);
    }
    loadCfg(file, config, tables);

    // What is about to be written, through the whole-configuration rules.
    const TFindings findings = CheckConfig(config, tables);
    progress.Done();
    printErr(FindingLines(findings));
    if (a.has(QStringLiteral("strict")) && HasWarnings(findings))
        throw TError(QStringLiteral("в конфигурации есть предупреждения (--strict): ничего не записано"));

    QList<int> carried; // the tables the file carries: the ones the write sends
    for (int i = 0; i < 16; ++i) {
        if (tables[size_t(i)].Modified)
            carried << i;
    }
    TSafeWriteOptions options;
    options.Backup = !a.has(QStringLiteral("no-backup"));
    options.Verify = !a.has(QStringLiteral("no-verify"));
    if (a.has(QStringLiteral("backup-dir")))
        options.BackupFolder = a.value(QStringLiteral("backup-dir"));
    const auto show = [&](const QString &step, int done, int total) {
        progress.Show(QStringLiteral("%1: %2 из %3").arg(step).arg(done).arg(total));
    };
    TWritePlan plan;
    try {
        plan = PlanWrite(terminal, state, config, tables, options, show);
    } catch (const TError &e) {
        fail(QStringLiteral("не удалось прочитать то, что содержит контроллер, ничего не записано"), e);
    }
    progress.Done();
    QString list;
    for (const TDifference &d : plan.Differences)
        list += FormatDifference(d) + QLatin1Char('\n');
    if (plan.NothingDiffers())
        list += QStringLiteral("Различий нет\n");
    if (!printOut(list.toUtf8()))
        return ExitFailed;
    if (a.has(QStringLiteral("dry-run")))
        return ExitOk;

    // What left for the controller, for the statement after a failure.
    bool sent = false, configDone = plan.ConfigChunks.isEmpty();
    TWriteResult result;
    try {
        result = ExecuteWrite(terminal, plan, tables, state, options, [&](const QString &step, int done, int total) {
            if (step.startsWith(QStringLiteral("Запись")) && done > 0)
                sent = true;
            if (step.contains(QStringLiteral("резервуара")))
                configDone = true;
            show(step, done, total);
        });
    } catch (const TError &e) {
        progress.Done();
        QString holds;
        if (!sent) {
            holds = QStringLiteral("конфигурация контроллера не изменена");
        } else if (configDone) {
            QList<int> written, pending;
            for (int i : carried)
                (tables[size_t(i)].Modified ? pending : written) << i;
            holds = QStringLiteral("конфигурация записана");
            if (!written.isEmpty())
                holds += QStringLiteral("; записаны таблицы резервуаров %1").arg(tankList(written));
            if (!pending.isEmpty())
                holds += QStringLiteral("; не записаны таблицы резервуаров %1").arg(tankList(pending));
        }
        QString line = QStringLiteral("запись в контроллер не завершена: ") + oneLine(e);
        if (!holds.isEmpty())
            line += QStringLiteral("; ") + holds;
        if (!plan.BackupFile.isEmpty() && sent)
            line += QStringLiteral("; резервная копия: %1").arg(QDir::toNativeSeparators(plan.BackupFile));
        throw TError(line);
    }
    progress.Done();
    QString done = result.Message + QLatin1Char('\n');
    if (!result.BackupFile.isEmpty())
        done += QStringLiteral("Резервная копия: %1\n").arg(QDir::toNativeSeparators(result.BackupFile));
    if (!printOut(done.toUtf8()))
        return ExitFailed;
    return ExitOk;
}

} // namespace cli
