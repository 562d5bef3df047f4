// fleet check: every chosen station's newest revision in the library against
// a template, offline: the fields that differ and the whole-configuration
// check of the configuration the template would make.
#include "Common.h"

#include "config/ConfigCheck.h"
#include "config/FieldKeys.h"
#include "config/Template.h"
#include "library/Library.h"
#include "library/Roster.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace cli {

namespace {

// Some station does not comply (differs, or has no revision to compare).
constexpr int ExitSomeDiffer = 4;

QString help()
{
    return QStringLiteral(
               "Использование: tarn-conf-cli fleet check ШАБЛОН [СТАНЦИЯ...] [--group G] [--json]\n"
               "                                         [--library DIR]\n"
               "\n"
               "Проверяет станции по шаблону без связи с ними: новейшую ревизию каждой станции\n"
               "в библиотеке. Для каждой — поля, которые отличаются от шаблона (подпись, ключ,\n"
               "что в ревизии, что в шаблоне), и предупреждения проверки конфигурации целиком\n"
               "для конфигурации, которую дал бы шаблон; в конце — итог: сколько станций\n"
               "соответствуют, отличаются, не имеют ревизии.\n"
               "\n"
               "Шаблон — текст UTF-8, строки КЛЮЧ = ЗНАЧЕНИЕ (ключи: tarn-conf-cli fields):\n"
               "  # новый сервер обмена\n"
               "  www.server = \"exchange.tarn.example\"\n"
               "  host.timeout = 45\n"
               "«#» в начале строки (или после пробела вне кавычек) — примечание. Значение\n"
               "пишется, как в файле .cfg: число, код выбора, текст; текст с пробелами — в\n"
               "двойных кавычках (\\\" — кавычка, \\\\ — обратная косая черта). Шаблон с\n"
               "неизвестным ключом, значением вне пределов поля или текстом, которого нет в\n"
               "кодовой странице контроллера (1251), отвергается с номером строки, до всего\n"
               "остального.\n"
               "\n"
               "Станции: названные ключами (парка станций или библиотеки) и станции группы G\n"
               "парка; без них — все станции парка (а без парка — все станции библиотеки).\n"
               "\n"
               "  --json   по объекту JSON на строку для каждой станции: station, name,\n"
               "           result (complies, differs, no-revision, failed), complies,\n"
               "           differs (список {key, caption, held, wanted}; числа — числами,\n"
               "           пароли — только «пусто», «задан»), warnings, error; итог — на\n"
               "           стандартный поток ошибок\n"
               "\n"
               "Коды завершения: 0 все станции соответствуют шаблону; 4 не все (отличаются\n"
               "или нет ревизии); 1 ошибка (шаблон отвергнут, библиотеки нет); 2 неверные\n"
               "параметры.\n"
               "\n")
        + QString::fromUtf8(LibraryHelp).section(QLatin1Char('\n'), 0, 1) + QLatin1Char('\n');
}

enum class Result { Complies, Differs, NoRevision, Failed };

struct StationCheck {
    QString Key;
    QString Name;
    Result Outcome = Result::NoRevision;
    QList<TTemplateDifference> Differs;
    TFindings Findings;
    TError Error{QString()};
};

QString plural(int n, const char *one, const char *few, const char *many)
{
    const int tens = n % 100, units = n % 10;
    const char *word = (tens >= 11 && tens <= 14) ? many : units == 1 ? one : (units >= 2 && units <= 4) ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

QString resultName(Result r)
{
    switch (r) {
    case Result::Complies: return QStringLiteral("complies");
    case Result::Differs: return QStringLiteral("differs");
    case Result::NoRevision: return QStringLiteral("no-revision");
    case Result::Failed: break;
    }
    return QStringLiteral("failed");
}

QString kindName(TErrorKind kind)
{
    return kind == TErrorKind::Input ? QStringLiteral("input") : QStringLiteral("file");
}

// The stations the command line chooses, sorted by key.
QStringList chooseStations(const CommandLine &a, const Library::TRoster &roster, const QSet<QString> &inLibrary)
{
    const QStringList named = a.operands().mid(1);
    const QString group = a.value(QStringLiteral("group"));
    QStringList keys;
    for (const QString &key : named) {
        if (!Library::FindStation(roster, key) && !inLibrary.contains(key))
            throw TError(QStringLiteral("станции %1 нет ни в парке станций, ни в библиотеке").arg(key),
                         QStringLiteral("Станции парка: tarn-conf-cli fleet list; библиотеки: tarn-conf-cli library list"),
                         TErrorKind::Input);
        keys << key;
    }
    if (a.has(QStringLiteral("group"))) {
        bool any = false;
        for (const Library::TRosterStation &s : roster)
            if (s.Groups.contains(group)) {
                keys << s.Key;
                any = true;
            }
        if (!any)
            throw TError(QStringLiteral("в парке станций нет группы %1").arg(group),
                         QStringLiteral("Станции и их группы: tarn-conf-cli fleet list"), TErrorKind::Input);
    }
    if (named.isEmpty() && !a.has(QStringLiteral("group"))) {
        for (const Library::TRosterStation &s : roster)
            keys << s.Key;
        if (roster.isEmpty())
            keys = QStringList(inLibrary.cbegin(), inLibrary.cend());
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

StationCheck checkStation(const Library::TLibrary &library, const QString &key, bool hasRevision,
                          const TTemplate &wanted)
{
    StationCheck c;
    c.Key = key;
    if (!hasRevision)
        return c;
    try {
        TTerminalConfig config = EmptyConfig();
        TTankTables tables;
        Library::FromSnapshot(library.Current(key), config, tables);
        c.Differs = TemplateDifferences(wanted, config);
        ApplyTemplate(wanted, config);
        c.Findings = CheckConfig(config, tables);
        c.Outcome = c.Differs.isEmpty() ? Result::Complies : Result::Differs;
    } catch (const TError &e) {
        c.Outcome = Result::Failed;
        c.Error = OperationFailed(QStringLiteral("Не удалось прочитать новейшую ревизию станции %1").arg(key), e);
    }
    return c;
}

QJsonValue jsonValue(const TTemplateDifference &d, const QString &value)
{
    if (d.Numeric)
        return QJsonValue(value.toLongLong());
    return QJsonValue(value);
}

QByteArray jsonLine(const StationCheck &c)
{
    QJsonArray differs, warnings;
    for (const TTemplateDifference &d : c.Differs)
        differs << QJsonObject{{QStringLiteral("key"), d.Key},
                               {QStringLiteral("caption"), d.Caption},
                               {QStringLiteral("held"), jsonValue(d, d.Held)},
                               {QStringLiteral("wanted"), jsonValue(d, d.Wanted)}};
    for (const TFinding &f : c.Findings)
        warnings << QJsonObject{{QStringLiteral("id"), f.Id},
                                {QStringLiteral("severity"),
                                 f.Severity == TSeverity::Warning ? QStringLiteral("warning") : QStringLiteral("notice")},
                                {QStringLiteral("where"), DescribeRef(f.Where)},
                                {QStringLiteral("text"), f.Text}};
    QJsonObject o{{QStringLiteral("station"), c.Key},
                  {QStringLiteral("name"), c.Name.isEmpty() ? QJsonValue() : QJsonValue(c.Name)},
                  {QStringLiteral("result"), resultName(c.Outcome)},
                  {QStringLiteral("complies"), c.Outcome == Result::Complies},
                  {QStringLiteral("differs"), differs},
                  {QStringLiteral("warnings"), warnings},
                  {QStringLiteral("error"), QJsonValue()}};
    if (c.Outcome == Result::Failed)
        o.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("kind"), kindName(c.Error.Kind())},
                                                      {QStringLiteral("message"), oneLine(c.Error)}});
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QString textBlock(const StationCheck &c)
{
    QString head = c.Key;
    if (!c.Name.isEmpty())
        head += QStringLiteral("  ") + c.Name;
    QString out;
    switch (c.Outcome) {
    case Result::Complies:
        out = head + QStringLiteral(": соответствует\n");
        break;
    case Result::Differs:
        out = head + QStringLiteral(": отличается, %1\n").arg(plural(int(c.Differs.size()), "поле", "поля", "полей"));
        for (const TTemplateDifference &d : c.Differs)
            out += QStringLiteral("  ") + FormatTemplateDifference(d) + QLatin1Char('\n');
        break;
    case Result::NoRevision:
        return head + QStringLiteral(": нет ревизии в библиотеке\n");
    case Result::Failed:
        return head + QStringLiteral(": ") + lowerFirst(oneLine(c.Error)) + QLatin1Char('\n');
    }
    for (const QString &line : FindingLines(c.Findings).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out += QStringLiteral("  проверка: ") + line + QLatin1Char('\n');
    return out;
}

} // namespace

int RunFleetCheck(const QStringList &args)
{
    CommandLine a(QStringLiteral("fleet check"), help());
    a.addValueOption({QStringLiteral("library")});
    a.addValueOption({QStringLiteral("group")});
    a.addFlag(QStringLiteral("json"));
    if (const auto done = a.parse(args.mid(1), 1, 100000))
        return *done;
    const bool json = a.has(QStringLiteral("json"));

    // The template first: a bad one is refused before the library is touched.
    const QString file = a.operands().first();
    const TTemplate wanted = ParseTemplate(readInput(file), QDir::toNativeSeparators(file));

    const LibraryChoice lib = libraryFor(a);
    const Library::TLibrary library(lib.Path, false);
    const Library::TRoster roster = Library::LoadRoster(library);
    const QStringList inLibraryList = library.Stations();
    const QSet<QString> inLibrary(inLibraryList.cbegin(), inLibraryList.cend());
    const QStringList keys = chooseStations(a, roster, inLibrary);
    if (keys.isEmpty())
        throw TError(QStringLiteral("в библиотеке %1 нет станций").arg(QDir::toNativeSeparators(library.Path())),
                     QStringLiteral("Станции появляются в библиотеке после чтения (read, fleet backup) или импорта "
                                    "парка (fleet import)"),
                     TErrorKind::Input);

    int counts[4] = {0, 0, 0, 0};
    Progress progress;
    QByteArray out;
    for (int i = 0; i < keys.size(); ++i) {
        progress.Show(QStringLiteral("Проверка станций: %1 из %2").arg(i + 1).arg(keys.size()));
        StationCheck c = checkStation(library, keys[i], inLibrary.contains(keys[i]), wanted);
        if (const Library::TRosterStation *s = Library::FindStation(roster, keys[i]))
            c.Name = s->Name;
        ++counts[int(c.Outcome)];
        out += json ? jsonLine(c) : textBlock(c).toUtf8();
    }
    progress.Done();
    QString summary = QStringLiteral("Итого %1: соответствуют %2, отличаются %3, без ревизии %4")
                          .arg(plural(int(keys.size()), "станция", "станции", "станций"))
                          .arg(counts[int(Result::Complies)])
                          .arg(counts[int(Result::Differs)])
                          .arg(counts[int(Result::NoRevision)]);
    if (counts[int(Result::Failed)] > 0)
        summary += QStringLiteral(", ревизия не прочитана %1").arg(counts[int(Result::Failed)]);
    summary += QLatin1Char('\n');
    if (json)
        printErr(summary);
    else
        out += summary.toUtf8();
    if (!printOut(out))
        return ExitFailed;
    return counts[int(Result::Complies)] == keys.size() ? ExitOk : ExitSomeDiffer;
}

} // namespace cli
