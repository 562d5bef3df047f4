// write: a .cfg into the controller.
#include "Common.h"

#include "terminal/Controller.h"
#include "terminal/Terminal.h"

namespace cli {

namespace {

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli write [--port N | --device PATH] [--timeout MS] [--strict] FILE.cfg\n"
                          "\n"
                          "Записывает в контроллер конфигурацию из FILE.cfg (файл \"config\"), выполняет\n"
                          "\"reload\", затем записывает таблицы резервуаров, которые есть в файле.\n"
                          "Сначала читает конфигурацию контроллера: то, чего в .cfg нет (отрезка чека и\n"
                          "копия документа у принтера), остаётся как в контроллере; если контроллер не\n"
                          "ответил, ничего не записывается.\n"
                          "При сбое сообщение говорит, что теперь содержит контроллер.\n"
                          "\n"
                          "Перед записью проверяет конфигурацию, как check, и печатает находки на\n"
                          "стандартный поток ошибок.\n"
                          "  --strict       при любом предупреждении ничего не записывать (код 1);\n"
                          "                 замечания запись не останавливают\n"
                          "\n")
        + QString::fromUtf8(PortHelp);
}

} // namespace

int RunWrite(const QStringList &args)
{
    CommandLine a(QStringLiteral("write"), help());
    a.addPortOptions();
    a.addFlag(QStringLiteral("strict"));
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
    progress.Show(QStringLiteral("Чтение конфигурации..."));
    try {
        ReadConfig(terminal, config);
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
    int configDone = 0, configTotal = -1;
    try {
        WriteToController(
            terminal, config, tables,
            [&](int done, int total) {
                configDone = done;
                configTotal = total;
                progress.Show(QStringLiteral("Запись конфигурации: %1 из %2").arg(done).arg(total));
            },
            [&](int index, int done, int total) {
                progress.Show(QStringLiteral("Запись таблицы резервуара %1: %2 из %3").arg(index + 1).arg(done).arg(total));
            });
    } catch (const TError &e) {
        progress.Done();
        // What the controller holds now. A partly written file the core has named already.
        QString holds;
        if (configDone == 0) {
            holds = QStringLiteral("конфигурация контроллера не изменена");
        } else if (configDone == configTotal) {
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
        throw TError(line);
    }
    progress.Done();
    return ExitOk;
}

} // namespace cli
