// fleet: the fleet's roster in the station library: import, list, set; backup and status (FleetBackupCommand.cpp).
#include "Common.h"

#include "library/Library.h"
#include "library/Roster.h"
#include "terminal/LinkAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

// Both get the line already parsed and the library already opened by RunFleet, unlike check, write
// and rollback, which take the raw arguments and do this themselves.
int RunFleetBackup(const CommandLine &a, Library::TLibrary &library);
int RunFleetStatus(const CommandLine &a, const Library::TLibrary &library);

namespace {

// Shared by all the actions that RunFleet parses itself, and by "fleet" without an action.
QString help()
{
    return QStringLiteral(
               "Использование: tarn-conf-cli fleet ДЕЙСТВИЕ [ПАРАМЕТРЫ] [--library DIR]\n"
               "\n"
               "Парк станций: список станций в библиотеке станций (файл fleet/roster.csv), у\n"
               "каждой ключ (папка stations/<ключ>/), название, адрес связи с его параметрами\n"
               "и группы. Каждое изменение — одна ревизия библиотеки.\n"
               "\n"
               "  import ROSTER.csv             список станций из файла CSV (UTF-8) вместо\n"
               "                                прежнего: заголовок station;name;link;group\n"
               "                                (разделитель «;» или «,»; пятым столбцом можно\n"
               "                                options), несколько групп через «|»\n"
               "  list [--group G] [--json]     станции парка (только группы G); --json: по\n"
               "                                объекту JSON на строку\n"
               "  set СТАНЦИЯ [--link АДРЕС] [--name ТЕКСТ] [--group G]\n"
               "                                изменить станцию: адрес связи, название, группы\n"
               "                                (G: группы через «|»)\n"
               "  check ШАБЛОН [СТАНЦИЯ...] [--group G] [--json]\n"
               "                                станции по шаблону КЛЮЧ = ЗНАЧЕНИЕ, по их ревизиям\n"
               "                                в библиотеке (fleet check --help)\n"
               "  backup [СТАНЦИЯ...] [--group G] [--jobs N] [--shard K/M] [--json]\n"
               "                                опрос парка: конфигурация и таблицы используемых\n"
               "                                резервуаров каждой станции (всех, названных или\n"
               "                                группы G), до N станций одновременно (по\n"
               "                                умолчанию 16), каждая со своей связью\n"
               "  status [--older-than ДНИ] [--group G] [--json]\n"
               "                                когда каждая станция прочитана последний раз и\n"
               "                                как прошёл её последний опрос\n"
               "  write ШАБЛОН [СТАНЦИЯ...] [--group G] [--batch N] [--max-failures K]\n"
               "        [--jobs N] [--dry-run] [--yes] [--json]\n"
               "                                записать шаблон в станции партиями: просмотр,\n"
               "                                вопрос, безопасная запись каждой станции\n"
               "                                (fleet write --help)\n"
               "  rollback [СТАНЦИЯ...] [--group G] --to РЕВИЗИЯ [--yes] [--json]\n"
               "                                вернуть станции к их ревизии в библиотеке той\n"
               "                                же записью (fleet rollback --help)\n"
               "  check ШАБЛОН [СТАНЦИЯ...] [--group G] [--json]\n"
               "                                станции по шаблону КЛЮЧ = ЗНАЧЕНИЕ, по их ревизиям\n"
               "                                в библиотеке (fleet check --help)\n"
               "\n"
               "Опрос (backup): станция, контроллер которой содержит то же, что её последняя\n"
               "ревизия, не даёт ревизии («без изменений»); отличающаяся записывается ревизией\n"
               "«Чтение» («прочитана»); если контроллер отличается и от последнего, что\n"
               "программа из него прочитала или в него записала, — «изменена вне библиотеки»\n"
               "(её изменили на станции или другой программой). Станция, прочитанная не\n"
               "полностью, — «сбой»: для неё ничего не записывается. Весь опрос добавляет ещё\n"
               "не больше одной ревизии: запись опроса fleet/seen.csv (когда станция последний\n"
               "раз опрошена, отвечала, прочитана, результат, ошибка).\n"
               "На стандартный вывод — таблица: станция, название, результат, что изменилось,\n"
               "ошибка; с --json — по объекту JSON на станцию в строке: station, name, link,\n"
               "result (unchanged, read, changed-outside, failed), revision (или null),\n"
               "committed, changes, differences, error ({\"kind\": ..., \"message\": ...} или\n"
               "null), started, ended. Ход опроса — на стандартный поток ошибок (сколько из\n"
               "скольких, сколько сбоев). Ctrl+C: каждая станция останавливается после команды\n"
               "на линии, недочитанное не записывается, прочитанное и запись опроса\n"
               "сохраняются; второй Ctrl+C не ждёт команд на линии; код 130.\n"
               "Коды завершения backup: 0 все станции прочитаны, 3 есть сбои, 1 опрос не\n"
               "выполнен (нет парка, нет подходящих станций, сбой библиотеки).\n"
               "  --jobs N          станций одновременно (по умолчанию 16)\n"
               "  --shard K/M       только K-я из M постоянных частей парка (часть станции\n"
               "                    зависит только от её ключа): несколько машин делят парк\n"
               "  --timeout MS      ожидание ответа на команду, мс, для всех станций; без него —\n"
               "                    параметр timeout станции, иначе [conn] timeout=, иначе 10000\n"
               "  --deadline S      самое долгое чтение одной станции, с (по умолчанию 300)\n"
               "Состояние (status): станция «устарела», если не прочитана полностью за\n"
               "последние ДНИ (по умолчанию 2, можно дробное), «сбой», если не удался её\n"
               "последний опрос. Код 0, если ни одна станция не устарела и не в сбое, иначе 4.\n"
               "С --json: station, name, tried, seen, read, result, revision, error, stale,\n"
               "failing.\n"
               "\n"
               "Адрес связи: устройство последовательного порта или tcp://узел:порт,\n"
               "rfc2217://узел:порт, tcp+tls://, rfc2217+tls://. Параметры связи (options):\n"
               "timeout=МС (ожидание ответа), connect-timeout=МС (подключение), ca=ФАЙЛ\n"
               "(сертификаты TLS), через «|».\n"
               "Станция парка в командах read, write, diff, check и run: --station КЛЮЧ.\n"
               "\n")
        + QString::fromUtf8(LibraryHelp).section(QLatin1Char('\n'), 0, 1) + QLatin1Char('\n');
}

// A link address checked by the link's own parser.
void checkLink(const QString &link) { (void)ParseLinkAddress(link); }

// Picks the Russian noun form by the last digit, except that 11 to 14 take the form of the large
// numbers. So 1 and 21 give "станция", 3 and 24 give "станции", 0, 5, 12 and 112 give "станций"
// (112 % 100 is 12). Expects n not below zero; its caller passes the size of a list.
QString stations(int n)
{
    const int tens = n % 100, units = n % 10;
    const char *word = (tens >= 11 && tens <= 14) ? "станций"
        : units == 1                              ? "станция"
        : (units >= 2 && units <= 4)              ? "станции"
                                                  : "станций";
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

// What the commit's body says of a change of the roster: a line a station.
QStringList rosterChanges(const Library::TRoster &before, const Library::TRoster &after)
{
    // Two passes are needed, because neither roster alone shows everything: walking the new one
    // finds stations added and changed, walking the old one finds those removed. With A and B
    // before, and a changed B and a new C after, the lines are "Изменена: B", "Добавлена: C",
    // "Удалена: A".
    QStringList lines;
    for (const Library::TRosterStation &s : after) {
        // Stations are matched by key, so a station whose key was altered shows up as one added
        // and one removed. A null result means the old roster had no such key.
        const Library::TRosterStation *was = Library::FindStation(before, s.Key);
        if (!was)
            lines << QStringLiteral("Добавлена: %1").arg(s.Key);
        else if (*was != s)
            lines << QStringLiteral("Изменена: %1").arg(s.Key);
    }
    for (const Library::TRosterStation &s : before)
        if (!Library::FindStation(after, s.Key))
            lines << QStringLiteral("Удалена: %1").arg(s.Key);
    // Empty when both rosters hold equal stations; the order of the stations plays no part in it.
    return lines;
}

// An empty id stands for a save that made no revision because nothing changed. Otherwise the first
// ten characters of the id are shown.
QString committed(const QString &id)
{
    return id.isEmpty() ? QStringLiteral("Парк станций не изменился\n")
                        : QStringLiteral("Ревизия %1\n").arg(id.left(10));
}

// Replaces the whole roster with the one in the file. The file is parsed completely before the
// library's roster is loaded or saved, so an error thrown while parsing leaves the library's
// roster as it was.
int runImport(const CommandLine &a, Library::TLibrary &library)
{
    const QString file = a.operands().first();
    const QString shown = QDir::toNativeSeparators(file);
    // checkLink is handed in as a callback, which ties the roster's addresses to the same parser
    // that the link itself uses; --link in runSet goes through it too.
    const Library::TRoster roster = Library::ParseRoster(readInput(file), shown, checkLink);
    // Needed only for the description of the commit: the roster saved comes from the file alone,
    // and nothing of the old one is merged into it.
    const Library::TRoster before = Library::LoadRoster(library);
    // The third argument is the commit's subject, with the file's name without its folder and the
    // number of stations; the fourth is the body, one line for each station that changed.
    const QString id = Library::SaveRoster(
        library, roster, QStringLiteral("Парк станций: импорт %1, %2").arg(QFileInfo(file).fileName(), stations(int(roster.size()))),
        rosterChanges(before, roster).join(QLatin1Char('\n')));
    // The save is done by this point, so ExitFailed here speaks of the printing only.
    return printOut(committed(id).toUtf8()) ? ExitOk : ExitFailed;
}

// Filters first, then prints the chosen stations either as JSON lines or as a table; both keep the
// order of the roster.
int runList(const CommandLine &a, const Library::TLibrary &library)
{
    // An empty group means no filter and lets every station through.
    const QString group = a.value(QStringLiteral("group"));
    Library::TRoster chosen;
    // A station may belong to several groups; one match is enough. The name must match exactly,
    // including its case.
    for (const Library::TRosterStation &s : Library::LoadRoster(library))
        if (group.isEmpty() || s.Groups.contains(group))
            chosen << s;
    QString out;
    if (a.has(QStringLiteral("json"))) {
        for (const Library::TRosterStation &s : chosen) {
            // The options become a nested object with each value kept as text, so a timeout
            // appears as "5000" and not as a number.
            QJsonObject options;
            for (auto it = s.Options.cbegin(); it != s.Options.cend(); ++it)
                options.insert(it.key(), it.value());
            const QJsonObject o{{QStringLiteral("station"), s.Key},
                                {QStringLiteral("name"), s.Name},
                                {QStringLiteral("link"), s.Link},
                                {QStringLiteral("groups"), QJsonArray::fromStringList(s.Groups)},
                                {QStringLiteral("options"), options}};
            out += QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
        }
        // JSON output leaves here and needs no column widths. An empty choice prints nothing and
        // still counts as success.
        return printOut(out.toUtf8()) ? ExitOk : ExitFailed;
    }
    // Columns: key, name, link, groups, each as wide as its longest.
    int widths[3] = {0, 0, 0};
    // A first pass over the stations finds the widths, because the first row can be padded only
    // once the longest value is known. Sizes are taken from QString, so a Cyrillic letter counts
    // as one and not as its two UTF-8 bytes.
    for (const Library::TRosterStation &s : chosen) {
        widths[0] = qMax(widths[0], int(s.Key.size()));
        widths[1] = qMax(widths[1], int(s.Name.size()));
        // Measured on the masked address, since that is the text printed below; the width of the
        // stored address could differ from it.
        widths[2] = qMax(widths[2], int(MaskedAddress(s.Link).size()));
    }
    // A negative field width makes arg() align to the left: if the longest key has 6 characters, a
    // key of 3 is followed by 3 spaces of padding and then the 2 of the pattern. The last column
    // is not padded, and trimmed() removes the spaces left at the end of the line when a station
    // has no groups.
    for (const Library::TRosterStation &s : chosen)
        out += QStringLiteral("%1  %2  %3  %4")
                   .arg(s.Key, -widths[0])
                   .arg(s.Name, -widths[1])
                   .arg(MaskedAddress(s.Link), -widths[2])
                   .arg(Library::JoinGroups(s.Groups))
                   .trimmed()
            + QLatin1Char('\n');
    return printOut(out.toUtf8()) ? ExitOk : ExitFailed;
}

// Changes one station in a loaded copy of the roster and saves the whole roster once, so several
// options given together make a single revision. Fields whose option is absent keep their values.
int runSet(const CommandLine &a, Library::TLibrary &library)
{
    const QString key = a.operands().first();
    if (!a.has(QStringLiteral("link")) && !a.has(QStringLiteral("name")) && !a.has(QStringLiteral("group")))
        a.usage(QStringLiteral("укажите, что изменить: --link, --name или --group"));
    // Must come before the load and stay in scope until the save: if another process could commit
    // in between, saving this whole roster would undo its change.
    const Library::TLibrary::THold hold(library); // the roster read is the commit's parent
    Library::TRoster roster = Library::LoadRoster(library);
    // Points into the roster itself, so changes made through it are part of what is saved. No
    // station may be added to or removed from the roster while the pointer is in use, or it could
    // dangle.
    Library::TRosterStation *s = nullptr;
    for (Library::TRosterStation &station : roster)
        if (station.Key == key)
            s = &station;
    // This action changes existing stations only; an unknown key is refused and not added.
    if (!s)
        throw TError(QStringLiteral("станции %1 нет в парке станций библиотеки %2")
                         .arg(key, QDir::toNativeSeparators(library.Path())),
                     QStringLiteral("Станции парка: tarn-conf-cli fleet list; новые — fleet import"), TErrorKind::Input);
    QStringList lines;
    // Records a line for the commit's body only if the value really differs, then assigns it. A
    // name going from «Альфа» to «Бета» gives "Название: «Альфа» → «Бета»"; giving the same name
    // again adds no line.
    const auto change = [&](const QString &what, QString &field, const QString &value) {
        if (field != value)
            lines << QStringLiteral("%1: «%2» → «%3»").arg(what, field, value);
        field = value;
    };
    if (a.has(QStringLiteral("link"))) {
        // Trimmed before the check, so that the address checked and the address stored are the
        // same text.
        const QString link = a.value(QStringLiteral("link")).trimmed();
        try {
            checkLink(link);
        } catch (const TError &e) {
            // The parser's error is turned into a usage error that names the option, since the
            // address came from the command line and not from a file.
            a.usage(QStringLiteral("--link: %1").arg(oneLine(e)));
        }
        change(QStringLiteral("Связь"), s->Link, link);
    }
    if (a.has(QStringLiteral("name")))
        change(QStringLiteral("Название"), s->Name, a.value(QStringLiteral("name")).trimmed());
    if (a.has(QStringLiteral("group"))) {
        // Groups are stored as a list while change() works on one string, so they are joined into
        // a local copy, compared and replaced there, and split back into the station.
        QString groups = Library::JoinGroups(s->Groups);
        // The new value passes through SplitGroups and JoinGroups first. Both sides of the
        // comparison then have the form JoinGroups gives, and a mere difference in notation is not
        // reported as a change.
        change(QStringLiteral("Группы"), groups, Library::JoinGroups(Library::SplitGroups(a.value(QStringLiteral("group")))));
        s->Groups = Library::SplitGroups(groups);
    }
    // Called even if no field changed; the id it returns then tells committed() which message to
    // print.
    const QString id = Library::SaveRoster(library, roster, QStringLiteral("Парк станций: изменена %1").arg(key),
                                           lines.join(QLatin1Char('\n')));
    return printOut(committed(id).toUtf8()) ? ExitOk : ExitFailed;
}

} // namespace

// These three take the full argument list and have their own parsers and help texts, so RunFleet
// hands over to them before it parses anything.
int RunFleetCheck(const QStringList &args);
int RunFleetWrite(const QStringList &args);
int RunFleetRollback(const QStringList &args);

// Expects "fleet" in args[0] and the action in args[1]. Three actions leave at once with the raw
// arguments. For the others the steps are: declare the options of the action, settle who handles
// signals, parse, open the library, run. A wrong command line therefore ends before the library is
// touched.
int RunFleet(const QStringList &args)
{
    if (args.size() >= 2 && args[1] == QLatin1String("check")) {
        // Has to happen before the call, because RunFleetCheck does not install an Interruption
        // and does not release the signals itself.
        ReleaseSignals(); // only the backup takes the signals itself
        return RunFleetCheck(args);
    }
    // The staged write and the rollback take the signals themselves (Interruption).
    if (args.size() >= 2 && args[1] == QLatin1String("write"))
        return RunFleetWrite(args);
    if (args.size() >= 2 && args[1] == QLatin1String("rollback"))
        return RunFleetRollback(args);
    // Covers a bare "fleet" and an option in the place of the action, such as "fleet --help". The
    // latter is answered by parse(); "fleet --library DIR" parses well and then gets the usage
    // error for the missing action.
    if (args.size() < 2 || args[1].startsWith(QLatin1Char('-'))) {
        CommandLine a(QStringLiteral("fleet"), help());
        a.addValueOption({QStringLiteral("library")});
        // Here the arguments go in unshifted, because "fleet" itself is the command and no
        // operands are allowed.
        if (const auto done = a.parse(args, 0, 0))
            return *done;
        a.usage(QStringLiteral("не указано действие (см. --help)"));
    }
    const QString action = args[1];
    CommandLine a(QStringLiteral("fleet ") + action, help());
    a.addValueOption({QStringLiteral("library")});
    // The least and the greatest number of operands. Actions set only what differs from zero, and
    // the larger of the two is passed as the maximum: import gets 1 and 1, list 0 and 0, backup 0
    // and 100000.
    int operands = 0, maxOperands = 0;
    if (action == QLatin1String("import")) {
        operands = 1;
    } else if (action == QLatin1String("list")) {
        a.addValueOption({QStringLiteral("group")});
        a.addFlag(QStringLiteral("json"));
    } else if (action == QLatin1String("set")) {
        operands = 1;
        for (const char *option : {"link", "name", "group"})
            a.addValueOption({QLatin1String(option)});
    } else if (action == QLatin1String("backup")) {
        maxOperands = 100000;
        for (const char *option : {"group", "jobs", "shard", "timeout", "deadline"})
            a.addValueOption({QLatin1String(option)});
        a.addFlag(QStringLiteral("json"));
    } else if (action == QLatin1String("status")) {
        for (const char *option : {"group", "older-than"})
            a.addValueOption({QLatin1String(option)});
        a.addFlag(QStringLiteral("json"));
    } else {
        // Every accepted action has a branch above, so an unknown one stops here, before signals
        // are released or a library is opened.
        throw UsageError{QStringLiteral("fleet: неизвестное действие \"%1\" (см. --help)").arg(action)};
    }
    // The backup takes the signals itself (Interruption).
    if (action != QLatin1String("backup"))
        ReleaseSignals();
    // The parser takes the action as args[0], the operands after it.
    if (const auto done = a.parse(args.mid(1), operands, std::max(operands, maxOperands)))
        return *done;
    // Comes after parsing because the choice depends on the parsed options.
    const LibraryChoice lib = libraryFor(a);
    // Reading needs a library that exists; an import makes one where there is none.
    Library::TLibrary library(lib.Path, action == QLatin1String("import"));
    // Set before the dispatch, so whichever action commits does so under the chosen author.
    library.SetAuthor(lib.Author, lib.Email);
    if (action == QLatin1String("import"))
        return runImport(a, library);
    if (action == QLatin1String("list"))
        return runList(a, library);
    if (action == QLatin1String("backup"))
        return RunFleetBackup(a, library);
    if (action == QLatin1String("status"))
        return RunFleetStatus(a, library);
    // Only "set" can arrive here, since unknown actions were refused above. A new action needs a
    // branch in both chains: with one in the first chain only, it would run as a set.
    return runSet(a, library);
}

} // namespace cli
