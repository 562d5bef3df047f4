// check: a .cfg, or what the controller holds, through the whole-configuration rules.
#include "Common.h"

#include "config/ConfigCheck.h"
#include "terminal/StationOps.h"
#include "terminal/Terminal.h"

namespace cli {

namespace {

// Builds the text on each call because the rule list at its end comes from CheckRules(), so a rule
// added there appears here without an edit. The width -17 pads the id on the right to 17 columns;
// a longer id is not cut and pushes its severity to the right.
QString help()
{
    QString rules;
    for (const TCheckRule &rule : CheckRules())
        rules += QStringLiteral("  %1%2\n")
                     .arg(QLatin1String(rule.Id), -17)
                     .arg(rule.Severity == TSeverity::Warning ? QStringLiteral("предупреждение")
                                                              : QStringLiteral("замечание"));
    return QStringLiteral("Использование: tarn-conf-cli check FILE.cfg\n"
                          "               tarn-conf-cli check [--port N | --device PATH] [--timeout MS]\n"
                          "\n"
                          "Проверяет конфигурацию целиком, по тем же правилам, что команда \"Проверить\"\n"
                          "в окне: ссылки (пистолет - резервуар - вид топлива), порты и адреса устройств,\n"
                          "уровни и градуировочные таблицы резервуаров, модем и обмен с сервером.\n"
                          "Без FILE.cfg проверяет то, что хранит контроллер: конфигурацию и таблицы\n"
                          "используемых резервуаров.\n"
                          "\n"
                          "Печатает строку на каждую находку: \"правило: раздел, строка, столбец: текст\";\n"
                          "у замечания текст начинается со слова \"замечание\". Замечание - то, что на\n"
                          "настоящей АЗС может быть задумано; предупреждение - то, с чем контроллер не\n"
                          "будет работать, как задумано.\n"
                          "\n"
                          "Коды завершения: 0 предупреждений нет (замечания могут быть); 1 есть\n"
                          "предупреждения; 2 неверные параметры; 3 сбой: файл не загружен, контроллер не\n"
                          "ответил, таблица не прочитана (остальное тогда проверено и напечатано).\n"
                          "\n"
                          "Правила:\n")
        + rules + QStringLiteral("\n") + QString::fromUtf8(PortHelp);
}

} // namespace

// Wrong arguments leave through usage(), which throws. A load or controller failure is printed
// here and becomes ExitCheckFailed, while an unread table is kept aside so that the rest can still
// be checked.
int RunCheck(const QStringList &args)
{
    CommandLine a(QStringLiteral("check"), help());
    a.addPortOptions();
    if (const auto done = a.parse(args, 0, 1))
        return *done;
    // At most one operand gets past parse(), so its presence alone selects the source. parse() has
    // already refused --port together with --device, which leaves the file against either of them
    // to refuse here.
    const bool fromFile = !a.operands().isEmpty();
    if (fromFile && (a.has(QStringLiteral("port")) || a.has(QStringLiteral("device"))))
        a.usage(QStringLiteral("укажите файл .cfg или контроллер (--port, --device), не то и другое"));

    // loadCfg() loads over what config already holds, so it has to start from the empty
    // configuration for the findings to speak of this file.
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    ResetTankTables(tables);
    QString tableFailure;
    try {
        if (fromFile) {
            loadCfg(a.operands().first(), config, tables);
        } else {
            TTerminal terminal;
            openPort(terminal, a);
            Progress progress;
            progress.Show(QStringLiteral("Чтение конфигурации..."));
            // The configuration and the tables of the tanks in use; its
            // failure says what failed in words.
            const TControllerSide side = ReadControllerSide(terminal, TablesInUse, nullptr, [&](int i) {
                progress.Show(QStringLiteral("Чтение градуировочной таблицы резервуара %1...").arg(i + 1));
            });
            // Taken over even when some tables were not read: the configuration and the tables
            // that did arrive are still worth checking.
            config = side.Config;
            tables = side.Tables;
            if (!side.Complete())
                tableFailure = NotCheckedText(side.TablesRead.Unread) + QStringLiteral(": ")
                    + oneLine(side.TablesRead.Failure);
            // The rules work on the copies in memory, so the line is given up before they run.
            terminal.Close();
        }
    } catch (const TError &e) {
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), oneLine(e)));
        return ExitCheckFailed;
    }

    // Outside the try on purpose: failed output is thrown on to the caller as a file error instead
    // of being reported as a failed load.
    const TFindings findings = CheckConfig(config, tables);
    if (!printOut(FindingLines(findings).toUtf8()))
        throw TError(QStringLiteral("не удалось вывести находки на стандартный вывод"), {}, TErrorKind::File);
    // Comes after the findings and before the warnings count: with one table unread and two
    // warnings found, both are printed and the result is still ExitCheckFailed.
    if (!tableFailure.isEmpty()) {
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), tableFailure));
        return ExitCheckFailed;
    }
    // Notices alone give ExitOk; one finding of Warning severity is enough for ExitWarnings.
    return HasWarnings(findings) ? ExitWarnings : ExitOk;
}

} // namespace cli
