// fleet check: every chosen station's newest revision in the library against
// a template, offline: the fields that differ and the whole-configuration
// check of the configuration the template would make.
#include "Common.h"

#include "config/ConfigCheck.h"
#include "config/Template.h"
#include "fleet/FleetCheck.h"
#include "library/Library.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

namespace {

// Some station does not comply (differs, or has no revision to compare).
constexpr int ExitSomeDiffer = 4;

QString help()
{
    // The text closes with the first two lines of LibraryHelp. section() returns fields 0 to 1
    // without the newline after the last of them, so one is added back.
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

using Fleet::TCheckResult;
using Fleet::TStationCheck;

// Gives two names only: every kind other than Input comes out as "file".
QString kindName(TErrorKind kind)
{
    return kind == TErrorKind::Input ? QStringLiteral("input") : QStringLiteral("file");
}

// The Numeric flag of the difference decides the JSON type, not the look of the value: a text
// field holding "45" stays the string "45", a numeric one becomes the number 45. A numeric value
// that does not parse as a whole number would come out as 0, because toLongLong() is called
// without its ok argument.
QJsonValue jsonValue(const TTemplateDifference &d, const QString &value)
{
    if (d.Numeric)
        return QJsonValue(value.toLongLong());
    return QJsonValue(value);
}

// The compact form holds no line breaks of its own, so the newline added at the end makes exactly
// one line per station and a reader can parse the output line by line.
QByteArray jsonLine(const TStationCheck &c)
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
    // The set of keys is the same for every result, so a reader need not test for them: an empty
    // name becomes null, and error starts as null.
    QJsonObject o{{QStringLiteral("station"), c.Key},
                  {QStringLiteral("name"), c.Name.isEmpty() ? QJsonValue() : QJsonValue(c.Name)},
                  {QStringLiteral("result"), Fleet::CheckResultName(c.Result)},
                  {QStringLiteral("complies"), c.Result == TCheckResult::Complies},
                  {QStringLiteral("differs"), differs},
                  {QStringLiteral("warnings"), warnings},
                  {QStringLiteral("error"), QJsonValue()}};
    // insert() replaces the null put under the same key above.
    if (c.Result == TCheckResult::Failed)
        o.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("kind"), kindName(c.Error.Kind())},
                                                      {QStringLiteral("message"), oneLine(c.Error)}});
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// Builds one heading line and then indented lines below it. NoRevision and Failed return from
// inside the switch, so no finding lines follow them.
QString textBlock(const TStationCheck &c)
{
    QString head = c.Key;
    if (!c.Name.isEmpty())
        head += QStringLiteral("  ") + c.Name;
    QString out;
    switch (c.Result) {
    case TCheckResult::Complies:
        out = head + QStringLiteral(": соответствует\n");
        break;
    case TCheckResult::Differs:
        // The three words are the Russian forms used after numbers such as 1, 2 and 5.
        out = head + QStringLiteral(": отличается, %1\n").arg(Fleet::CountWords(int(c.Differs.size()), "поле", "поля", "полей"));
        for (const TTemplateDifference &d : c.Differs)
            out += QStringLiteral("  ") + FormatTemplateDifference(d) + QLatin1Char('\n');
        break;
    case TCheckResult::NoRevision:
        return head + QStringLiteral(": нет ревизии в библиотеке\n");
    case TCheckResult::Failed:
        return head + QStringLiteral(": ") + lowerFirst(oneLine(c.Error)) + QLatin1Char('\n');
    }
    // Each finding line gets its own prefix. Skipping empty parts keeps a trailing newline, or a
    // station without findings, from producing a bare prefix.
    for (const QString &line : FindingLines(c.Findings).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out += QStringLiteral("  проверка: ") + line + QLatin1Char('\n');
    return out;
}

} // namespace

// Takes the whole command line with "fleet" in args[0] and "check" in args[1]. What cannot go on
// is thrown as TError; what single stations show is folded into the exit code.
int RunFleetCheck(const QStringList &args)
{
    CommandLine a(QStringLiteral("fleet check"), help());
    a.addValueOption({QStringLiteral("library")});
    a.addValueOption({QStringLiteral("group")});
    a.addFlag(QStringLiteral("json"));
    // mid(1) drops "fleet", so the parser sees the action first. At least one operand, the
    // template, is required. A value from parse() means the command ends here with that code.
    if (const auto done = a.parse(args.mid(1), 1, 100000))
        return *done;
    const bool json = a.has(QStringLiteral("json"));

    // The template first: a bad one is refused before the library is touched.
    const QString file = a.operands().first();
    const TTemplate wanted = ParseTemplate(readInput(file), QDir::toNativeSeparators(file));

    // The library is opened with false, so a missing one is not created.
    const LibraryChoice lib = libraryFor(a);
    const Library::TLibrary library(lib.Path, false);
    const Fleet::TFleetCheck check(library, wanted);
    // An optional keeps an absent --group apart from one given with an empty value; a plain string
    // would merge the two before Choose() sees them.
    std::optional<QString> group;
    if (a.has(QStringLiteral("group")))
        group = a.value(QStringLiteral("group"));
    const QStringList keys = check.Choose(a.operands().mid(1), group);
    // An empty choice has to be an error: with no stations the comparison at the end would be 0 ==
    // 0 and report full compliance.
    if (keys.isEmpty())
        throw TError(QStringLiteral("в библиотеке %1 нет станций").arg(QDir::toNativeSeparators(library.Path())),
                     QStringLiteral("Станции появляются в библиотеке после чтения (read, fleet backup) или импорта "
                                    "парка (fleet import)"),
                     TErrorKind::Input);

    Fleet::TCheckCounts counts;
    Progress progress;
    QByteArray out;
    // The counter shown is i + 1, so with 12 stations it runs from "1 из 12" to "12 из 12".
    for (int i = 0; i < keys.size(); ++i) {
        progress.Show(QStringLiteral("Проверка станций: %1 из %2").arg(i + 1).arg(keys.size()));
        const TStationCheck c = check.Check(keys[i]);
        counts.Add(c.Result);
        // Results are gathered and printed in one go after progress.Done(), so they do not mix
        // with the progress display.
        out += json ? jsonLine(c) : textBlock(c).toUtf8();
    }
    progress.Done();
    const QString summary = counts.Summary() + QLatin1Char('\n');
    // With --json the summary goes to the error stream, which leaves only JSON objects on standard
    // output. In text mode it is the last line of the output itself.
    if (json)
        printErr(summary);
    else
        out += summary.toUtf8();
    // A failed print takes precedence over the result of the check, since the caller did not get
    // the report.
    if (!printOut(out))
        return ExitFailed;
    // One station that differs, has no revision or failed is enough for the other code: 9
    // complying out of 10 gives ExitSomeDiffer.
    return counts.Complies == keys.size() ? ExitOk : ExitSomeDiffer;
}

} // namespace cli
