// fleet write and fleet rollback: one template for many stations, or each
// station back to a revision, through the safe write, batch after batch.
#include "Common.h"
#include "Output.h"

#include "config/Template.h"
#include "fleet/FleetLink.h"
#include "fleet/FleetWrite.h"
#include "library/FleetRecord.h"
#include "library/Library.h"
#include "library/Roster.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace cli {

namespace {

// Some station was not written and verified nor already held it.
constexpr int ExitNotAllWritten = 3;

// Shared by the help of write and rollback, which run the same stages. The defaults named in it
// (10 stations a batch, 0 failures, 16 at a time, 300 seconds) are plain text: runStaged overrides
// an option only when it is given, so a change of the defaults in TFleetWriteOptions has to be
// repeated here.
const char StagesHelp[] =
    "Сначала каждая станция читается (до N одновременно, каждая со своей связью) и\n"
    "печатается, что в ней изменится, и предупреждения проверки конфигурации\n"
    "целиком для того, что получится; ничего не записывается. Затем вопрос на\n"
    "терминале (без --yes; --dry-run заканчивает здесь, код 0). Затем запись\n"
    "партиями по --batch станций в порядке их ключей, станции партии одновременно:\n"
    "каждая читается заново в своём сеансе, сохраняется резервная копия того, что\n"
    "в ней было (ревизия «Перед записью» в библиотеке станций), записываются только\n"
    "отличающиеся куски, \"reload\", записанное читается обратно и сравнивается\n"
    "(ревизия «Записано и проверено»). Когда сбоев стало больше --max-failures,\n"
    "следующая партия не начинается. Станция, которая не прочиталась при\n"
    "просмотре, не записывается (её изменения никто не видел): в своей партии она —\n"
    "сбой и считается в --max-failures. Сбой записи отмечается в истории станции.\n"
    "\n"
    "Итог — по станции в строке: записана и проверена; без изменений (уже\n"
    "содержала это, ничего не отправлено); сбой (и что теперь содержит\n"
    "контроллер); не записывалась. Ход записи — на стандартный поток ошибок.\n"
    "  --batch N          станций в партии (по умолчанию 10)\n"
    "  --max-failures K   сколько сбоев допустимо, чтобы начать следующую партию\n"
    "                     (по умолчанию 0: после партии со сбоем запись\n"
    "                     останавливается)\n"
    "  --jobs N           станций одновременно (по умолчанию 16)\n"
    "  --timeout MS       ожидание ответа на команду, мс, для всех станций\n"
    "  --deadline S       самое долгое время одной станции, с (по умолчанию 300)\n"
    "  --dry-run          только просмотр, ничего не записывать\n"
    "  --yes              не спрашивать\n"
    "  --json             по объекту JSON на строку для каждой станции: station,\n"
    "                     name, batch, result (written, unchanged, failed,\n"
    "                     not-tried; при --dry-run — previewed, unchanged, failed),\n"
    "                     changes (строки различий), warnings, backup и written\n"
    "                     (ревизии или null), error ({kind, message} или null);\n"
    "                     просмотр и ход записи — на стандартный поток ошибок\n"
    "Ctrl+C: каждая станция заканчивает команду на линии и останавливается,\n"
    "новые не начинаются, итог печатается; второй Ctrl+C не ждёт команд на\n"
    "линии; код 130.\n"
    "Коды завершения: 0 все станции записаны и проверены или уже содержали это;\n"
    "3 не все; 1 ошибка (шаблон отвергнут, нет парка, отказ на вопрос); 2 неверные\n"
    "параметры; 130 Ctrl+C.\n"
    "\n";

QString writeHelp()
{
    // Three parts are joined: the usage of this command, the shared stages, and the first two
    // lines of LibraryHelp with the newline that section() leaves off.
    return QStringLiteral(
               "Использование: tarn-conf-cli fleet write ШАБЛОН [СТАНЦИЯ...] [--group G] [--batch N]\n"
               "                   [--max-failures K] [--jobs N] [--dry-run] [--yes] [--json]\n"
               "                   [--timeout MS] [--deadline S] [--library DIR]\n"
               "\n"
               "Записывает шаблон (строки КЛЮЧ = ЗНАЧЕНИЕ, см. fleet check --help) в станции\n"
               "парка: названные ключами и станции группы G, без них — все. Шаблон\n"
               "проверяется до того, как открыта хотя бы одна связь. Шаблон ложится на то,\n"
               "что содержит контроллер в момент записи (оно читается заново), а не на\n"
               "старую копию; остальные поля остаются, как в контроллере.\n"
               "\n")
        + QString::fromUtf8(StagesHelp) + QString::fromUtf8(LibraryHelp).section(QLatin1Char('\n'), 0, 1)
        + QLatin1Char('\n');
}

// Put together like writeHelp(), with its own first part about choosing the revision.
QString rollbackHelp()
{
    return QStringLiteral(
               "Использование: tarn-conf-cli fleet rollback [СТАНЦИЯ...] [--group G] --to РЕВИЗИЯ\n"
               "                   [--batch N] [--max-failures K] [--jobs N] [--dry-run] [--yes]\n"
               "                   [--json] [--timeout MS] [--deadline S] [--library DIR]\n"
               "\n"
               "Возвращает станции к их ревизии в библиотеке станций: конфигурацию и\n"
               "таблицы резервуаров, которые ревизия содержит, — той же безопасной записью.\n"
               "РЕВИЗИЯ — как в командах library: начало номера ревизии, ~N (N ревизий\n"
               "назад) или дата ГГГГ-ММ-ДД (последняя ревизия станции в этот день или\n"
               "раньше): с --group и датой вся группа возвращается к тому, какой была в тот\n"
               "день. Станция без такой ревизии называется в итоге («не записывалась») и не\n"
               "записывается. Нужны станции или --group.\n"
               "\n")
        + QString::fromUtf8(StagesHelp) + QString::fromUtf8(LibraryHelp).section(QLatin1Char('\n'), 0, 1)
        + QLatin1Char('\n');
}

// In an outcome an empty string stands for "there is none"; in JSON that becomes null, so a reader
// need not treat "" as a special case.
QJsonValue orNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// A preview's result as --dry-run names it.
QString previewName(const Fleet::TFleetWriteOutcome &o)
{
    // Previewed covers two cases that a dry run has to tell apart, so NothingToSend splits it.
    // Other results keep their usual names.
    if (o.Result == Fleet::TFleetWriteResult::Previewed)
        return o.NothingToSend ? QStringLiteral("unchanged") : QStringLiteral("previewed");
    return Fleet::FleetWriteResultName(o.Result);
}

// Serves both the preview and the final report. The result's name is passed in because the two
// name it differently: the preview through previewName(), the report through
// FleetWriteResultName().
QByteArray jsonLine(const Fleet::TFleetWriteOutcome &o, const QString &result)
{
    // A batch of 0 or less means that the station has no batch and is written as null. The error
    // is an object only when the outcome carries an error text.
    QJsonObject line{
        {QStringLiteral("station"), o.Key},
        {QStringLiteral("name"), o.Name},
        {QStringLiteral("batch"), o.Batch > 0 ? QJsonValue(o.Batch) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("result"), result},
        {QStringLiteral("changes"), QJsonArray::fromStringList(o.ChangeLines)},
        {QStringLiteral("warnings"), QJsonArray::fromStringList(o.Warnings)},
        {QStringLiteral("backup"), orNull(o.BackupRevision)},
        {QStringLiteral("written"), orNull(o.WrittenRevision)},
        {QStringLiteral("error"), o.Error.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                    : QJsonValue(QJsonObject{{QStringLiteral("kind"), Library::ErrorKindName(o.ErrorKind)},
                                                                             {QStringLiteral("message"), o.Error}})},
    };
    // This key is present only for an outcome that names a target revision, so a reader must allow
    // for its absence.
    if (!o.Target.isEmpty())
        line.insert(QStringLiteral("revision"), o.Target);
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// A station's preview, as the user reads it before the question.
QString previewBlock(const Fleet::TFleetWriteOutcome &o, const QString &target)
{
    // The heading is built up from the key, the name if there is one, and the target in brackets
    // if there is one; every form of the block starts with it.
    QString head = o.Key;
    if (!o.Name.isEmpty())
        head += QStringLiteral("  ") + o.Name;
    if (!target.isEmpty())
        head += QStringLiteral(" (") + target + QLatin1Char(')');
    QString out;
    // A station without a usable preview gets one line with its reason and nothing else. Failed()
    // only chooses between the words for a failure and for a station left out.
    if (o.Result != Fleet::TFleetWriteResult::Previewed)
        return head + QStringLiteral(": ") + (o.Failed() ? QStringLiteral("сбой: ") : QStringLiteral("не будет записана: "))
            + o.Error + QLatin1Char('\n');
    // The order of the tests matters. An empty list of changes does not mean that nothing is sent,
    // since bytes missing from the pages may still be written, so NothingToSend is asked first.
    if (o.NothingToSend)
        out = head + QStringLiteral(": уже содержит это, записывать нечего\n");
    else if (o.ChangeLines.isEmpty())
        out = head + QStringLiteral(": поля не меняются, будут записаны только байты, которых нет на страницах\n");
    else
        out = head + QStringLiteral(": %1\n").arg(plural(int(o.ChangeLines.size()), "изменение", "изменения", "изменений"));
    for (const QString &line : o.ChangeLines)
        out += QStringLiteral("  ") + line + QLatin1Char('\n');
    // Notes are left out when nothing will be sent.
    for (const QString &line : o.Notes)
        if (!o.NothingToSend)
            out += QStringLiteral("  ") + line + QLatin1Char('\n');
    // Warnings are printed even for a station that needs no write, because they concern the
    // configuration it would hold and not the writing.
    for (const QString &line : o.Warnings)
        out += QStringLiteral("  проверка: ") + line + QLatin1Char('\n');
    return out;
}

// The question on the terminal (not standard input, which a script may
// feed): true for "да". A signal ends the wait as "no".
bool ask(const QString &question, Interruption &interruption, QEventLoop &waits)
{
    // One descriptor serves both the question and the answer, hence O_RDWR. O_NOCTTY keeps the
    // terminal from becoming the controlling one through this call, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw UsageError{QStringLiteral("нет терминала, чтобы спросить подтверждение: укажите --yes или --dry-run")};
    const QByteArray text = (question + QStringLiteral(" [да/нет] ")).toUtf8();
    if (::write(fd, text.constData(), size_t(text.size())) < 0) {
        ::close(fd);
        throw UsageError{QStringLiteral("нет терминала, чтобы спросить подтверждение: укажите --yes или --dry-run")};
    }
    // Collected as bytes and decoded only after the wait: a Cyrillic letter takes two bytes in
    // UTF-8 and could be split between two reads.
    QByteArray answer;
    bool ended = false;
    {
        // The notifier lives in a block of its own so that it is destroyed before the descriptor
        // is closed; it must not go on watching a closed descriptor, whose number may be used
        // again.
        QSocketNotifier notifier(fd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &waits, [&] {
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // End of input or a read error ends the wait and counts as "no".
            if (n <= 0) {
                ended = true;
                waits.quit();
                return;
            }
            answer.append(buf, n);
            // The wait goes on until a whole line is in, so an answer arriving in pieces is not
            // judged too early.
            if (answer.contains('\n'))
                waits.quit();
        });
        // A signal may have come before the loop starts, and a quit() sent to a loop that is not
        // running has no effect on a later exec(). So the state is polled and tested first,
        // otherwise the question would go on waiting after the stop.
        interruption.Poll();
        if (!interruption.Requested())
            waits.exec();
    }
    ::close(fd);
    if (ended || interruption.Requested())
        return false;
    // Trimming removes the newline, and lower case makes "ДА" and "Yes" count as well. Anything
    // else, an empty line included, is a refusal.
    const QString said = QString::fromUtf8(answer).trimmed().toLower();
    return said == QStringLiteral("да") || said == QStringLiteral("д") || said == QLatin1String("y")
        || said == QLatin1String("yes");
}

// The common course of write and rollback, which differ only in the target and the label: options,
// connections, preview, question, write, report. No write is started before the preview has been
// printed and, where it is needed, the question answered. A signal leaves as Interrupted, with a
// message that says how far things had come.
int runStaged(const CommandLine &a, Library::TLibrary &library, const Library::TRoster &stations,
              Fleet::TWriteTarget target, const QString &label)
{
    Fleet::TFleetWriteOptions options;
    options.IniPath = iniPath();
    options.Label = label;
    const LibraryChoice signer = libraryFor(a);
    options.Author = signer.Author;
    options.Email = signer.Email;
    // Options that are not given are left alone, so the defaults of TFleetWriteOptions hold.
    if (a.has(QStringLiteral("jobs")))
        options.Jobs = a.positiveNumber(QStringLiteral("jobs"));
    if (a.has(QStringLiteral("batch")))
        options.Batch = a.positiveNumber(QStringLiteral("batch"));
    // Parsed by hand because 0 is a valid value here, meaning that no failure is tolerated, and
    // the name of positiveNumber() rules it out. "0" and "3" pass; "-1" and "x" end in the usage
    // error.
    if (a.has(QStringLiteral("max-failures"))) {
        bool ok = false;
        options.MaxFailures = a.value(QStringLiteral("max-failures")).toInt(&ok);
        if (!ok || options.MaxFailures < 0)
            a.usage(QStringLiteral("--max-failures требует целое число не меньше 0"));
    }
    if (a.has(QStringLiteral("timeout")))
        options.CommandTimeout = std::chrono::milliseconds(a.positiveNumber(QStringLiteral("timeout")));
    if (a.has(QStringLiteral("deadline")))
        options.StationDeadline = std::chrono::seconds(a.positiveNumber(QStringLiteral("deadline")));
    const bool json = a.has(QStringLiteral("json"));
    const bool dryRun = a.has(QStringLiteral("dry-run"));
    // Has to be read before the next statement moves the target away.
    const bool rollback = target.IsRollback();

    Fleet::TFleetWrite write(library, stations, std::move(target), options);
    Progress progress;
    // When the error stream is not a terminal, say a log file, each finished station gets a full
    // line with its result; on a terminal only the running counter is shown.
    const bool lines = !CurrentOutput().ErrIsTerminal();
    // One loop serves all the waiting in this function: for the preview, for the answer to the
    // question and for the write. Both finishing signals are connected to its quit().
    QEventLoop waits;
    QObject::connect(&write, &Fleet::TFleetWrite::PreviewFinished, &waits, &QEventLoop::quit);
    QObject::connect(&write, &Fleet::TFleetWrite::Finished, &waits, &QEventLoop::quit);
    int previewed = 0;
    // The counter is raised before it is shown, so the first station reads as 1.
    QObject::connect(&write, &Fleet::TFleetWrite::StationPreviewed, [&](const Fleet::TFleetWriteOutcome &) {
        progress.Show(QStringLiteral("Просмотр: %1 из %2").arg(++previewed).arg(write.Total()));
    });
    QObject::connect(&write, &Fleet::TFleetWrite::BatchStarted, [&](int batch, int batches) {
        // The progress display is ended first, so that the line about the batch starts cleanly.
        progress.Done();
        printErr(QStringLiteral("%1: партия %2 из %3\n").arg(QLatin1String(Program)).arg(batch).arg(batches));
    });
    QObject::connect(&write, &Fleet::TFleetWrite::StationDone, [&](const Fleet::TFleetWriteOutcome &o) {
        const QString counts =
            QStringLiteral("%1 из %2, сбоев: %3").arg(write.Done()).arg(write.Total()).arg(write.FailedCount());
        if (lines)
            printErr(QStringLiteral("%1: %2: %3: %4%5\n")
                         .arg(QLatin1String(Program), counts, o.Key, Fleet::FleetWriteResultText(o.Result),
                              o.Error.isEmpty() ? QString() : QStringLiteral(": ") + o.Error));
        else
            progress.Show(QStringLiteral("Запись: %1").arg(counts));
    });
    // The first callback is for the first signal and asks for an orderly stop, the second is for a
    // repeated one and aborts. Both use objects declared above by reference, so this one is
    // declared after them and is destroyed before them.
    Interruption interruption(
        [&] {
            write.Stop();
            waits.quit(); // also ends the question
            warn(QStringLiteral("запись останавливается: каждая станция заканчивает команду на линии, новые не "
                                "начинаются (второй Ctrl+C — не ждать)"));
        },
        [&write] { write.Abort(); });
    // Catches a signal that came during the setup, while no link has been opened by this function
    // yet.
    interruption.Poll();
    if (interruption.Requested())
        throw Interrupted{QStringLiteral("запись в парк прервана сигналом: ничего не записано")};

    // The preview of every station.
    write.StartPreview();
    // The preview may be over by the time StartPreview() returns. Its finishing signal would then
    // have passed already, and an unconditional exec() would wait for a quit that never comes.
    if (write.IsRunning())
        waits.exec();
    while (write.IsRunning()) // a stop: the running stations end first
        waits.exec();
    progress.Done();
    const QString revisionWord = QStringLiteral("ревизия");
    // Both forms are built in one pass, because JSON mode needs both: the text goes to the error
    // stream for the person watching, the objects to standard output in a dry run.
    QString preview;
    QByteArray previewJson;
    int toWrite = 0, unchanged = 0, failed = 0;
    for (const Fleet::TFleetWriteOutcome &o : write.Previews()) {
        QString shown;
        // For a rollback the target is looked up again to show its summary and local time, so that
        // the user can recognise the revision. If that fails, the first ten characters of the
        // target are enough and the preview goes on.
        if (rollback && !o.Target.isEmpty()) {
            try {
                const Library::TRevision r = library.Resolve(o.Key, o.Target);
                shown = QStringLiteral("%1 %2 «%3» от %4")
                            .arg(revisionWord, r.Id.left(10), r.Summary,
                                 r.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
            } catch (const TError &) {
                shown = QStringLiteral("%1 %2").arg(revisionWord, o.Target.left(10));
            }
        }
        preview += previewBlock(o, shown);
        previewJson += jsonLine(o, previewName(o));
        // The conditional yields one of two int variables, and the increment applies to the one
        // chosen.
        if (o.Result == Fleet::TFleetWriteResult::Previewed)
            ++(o.NothingToSend ? unchanged : toWrite);
        else
            ++failed;
    }
    // The three counts add up to the number of previews: of 10 stations 6 may be due for writing,
    // 3 hold it already and 1 could not be read.
    preview += QStringLiteral("Просмотр: %1; будут записаны %2, уже содержат это %3, не прочитаны или не будут "
                              "записаны %4\n")
                   .arg(plural(write.Total(), "станция", "станции", "станций"))
                   .arg(toWrite)
                   .arg(unchanged)
                   .arg(failed);
    // Tested after the text is complete, so what was read before the stop is still shown, on the
    // error stream.
    if (interruption.Requested()) {
        printErr(preview);
        throw Interrupted{QStringLiteral("запись в парк прервана сигналом во время просмотра: ничего не записано")};
    }
    // A dry run returns ExitOk even if some stations could not be previewed; only a failed print
    // changes the code.
    if (dryRun) {
        if (json) {
            printErr(preview);
            return printOut(previewJson) ? ExitOk : ExitFailed;
        }
        return printOut(preview.toUtf8()) ? ExitOk : ExitFailed;
    }
    // With --json standard output is kept for the final report. In text mode a preview that cannot
    // be printed ends the command here, so nothing is written that the user could not see.
    if (json)
        printErr(preview);
    else if (!printOut(preview.toUtf8()))
        return ExitFailed;

    // With nothing to write there is nothing to confirm, but the write stage still runs and gives
    // every station its line in the report.
    if (toWrite > 0 && !a.has(QStringLiteral("yes"))) {
        // The batch size is shown as at least 1, whatever the option holds.
        const QString question = QStringLiteral("Записать в %1 партиями по %2 (следующая партия не начнётся, если "
                                                "сбоев больше %3)?")
                                     .arg(plural(toWrite, "станцию", "станции", "станций"))
                                     .arg(std::max(1, options.Batch))
                                     .arg(options.MaxFailures);
        const bool yes = ask(question, interruption, waits);
        // Tested before the answer, because ask() returns false for a signal too and the
        // interruption would otherwise be reported as a refusal.
        if (interruption.Requested())
            throw Interrupted{QStringLiteral("запись в парк прервана сигналом: ничего не записано")};
        if (!yes)
            throw TError(QStringLiteral("запись отменена: ничего не записано"), {}, TErrorKind::Input);
    }

    // The staged write.
    write.StartWrite();
    // A loop and not a single exec(), because the stop callback quits the event loop while
    // stations may still be finishing their command. The report is taken only when none is
    // running.
    while (write.IsRunning())
        waits.exec();
    progress.Done();

    const QList<Fleet::TFleetWriteOutcome> report = write.Report();
    QByteArray out;
    // Indexed by the numeric value of the result, so every value of TFleetWriteResult must stay
    // below 5; a new one may need a longer array.
    int counts[5] = {0, 0, 0, 0, 0};
    if (json) {
        for (const Fleet::TFleetWriteOutcome &o : report)
            out += jsonLine(o, Fleet::FleetWriteResultName(o.Result));
    } else {
        QList<QStringList> rows{{QStringLiteral("Станция"), QStringLiteral("Название"), QStringLiteral("Партия"),
                                 QStringLiteral("Результат"), QStringLiteral("Подробности")}};
        for (const Fleet::TFleetWriteOutcome &o : report) {
            QString details;
            // A written station lists the revisions it has, each cut to ten characters, and its
            // notices, joined with "; ". Any other result shows its error text.
            if (o.Result == Fleet::TFleetWriteResult::Written) {
                QStringList parts;
                if (!o.BackupRevision.isEmpty())
                    parts << QStringLiteral("резервная копия — ревизия %1").arg(o.BackupRevision.left(10));
                if (!o.WrittenRevision.isEmpty())
                    parts << QStringLiteral("записанное — ревизия %1").arg(o.WrittenRevision.left(10));
                parts << o.Notices;
                details = parts.join(QStringLiteral("; "));
            } else {
                details = o.Error;
            }
            // A dash fills the cell when there are no details, as for a station that already held
            // everything and has no error.
            rows << QStringList{o.Key, o.Name, QString::number(o.Batch), Fleet::FleetWriteResultText(o.Result),
                                details.isEmpty() ? QStringLiteral("—") : details};
        }
        out = table(rows).toUtf8();
    }
    // Counted apart from the printing, so the totals are the same for JSON and for the table.
    for (const Fleet::TFleetWriteOutcome &o : report)
        ++counts[int(o.Result)];
    // The stations have been dealt with by now; the code says only that the report did not reach
    // its reader.
    if (!printOut(out))
        return ExitFailed;
    // The totals go to the error stream in both modes, and the halt is added only if too many
    // failures kept a further batch from starting.
    printErr(QStringLiteral("%1: %2: записано и проверено %3, без изменений %4, сбоев %5, не записывалось %6%7\n")
                 .arg(QLatin1String(Program), label)
                 .arg(counts[int(Fleet::TFleetWriteResult::Written)])
                 .arg(counts[int(Fleet::TFleetWriteResult::Unchanged)])
                 .arg(counts[int(Fleet::TFleetWriteResult::Failed)])
                 .arg(counts[int(Fleet::TFleetWriteResult::NotTried)])
                 .arg(write.Halted() ? QStringLiteral("; запись остановлена: сбоев больше %1").arg(options.MaxFailures)
                                     : QString()));
    // The report and the totals come first, so an interrupted run still tells what became of each
    // station.
    interruption.Poll();
    if (interruption.Requested())
        throw Interrupted{QStringLiteral("запись в парк прервана сигналом: итог выше")};
    // A station that already held the content counts as a success. With 10 stations, 7 written, 2
    // unchanged and 1 failed, good is 9 and the result is ExitNotAllWritten.
    const int good = counts[int(Fleet::TFleetWriteResult::Written)] + counts[int(Fleet::TFleetWriteResult::Unchanged)];
    return good == int(report.size()) ? ExitOk : ExitNotAllWritten;
}

// The options common to both commands, kept together so that runStaged can ask for any of them
// whichever command called it.
void addStagedOptions(CommandLine &a)
{
    a.addValueOption({QStringLiteral("library")});
    for (const char *option : {"group", "batch", "max-failures", "jobs", "timeout", "deadline"})
        a.addValueOption({QLatin1String(option)});
    for (const char *flag : {"dry-run", "yes", "json"})
        a.addFlag(QLatin1String(flag));
}

// The roster's stations the command line names (keys, --group), in key order.
Library::TRoster chooseStations(const CommandLine &a, const Library::TLibrary &library, const QStringList &keys)
{
    // A missing roster and a choice that matches nothing are reported apart, since the first is
    // cured by an import and the second by other arguments. The list returned is never empty.
    const Library::TRoster roster = Library::LoadRoster(library);
    if (roster.isEmpty())
        throw TError(QStringLiteral("в библиотеке %1 нет парка станций").arg(QDir::toNativeSeparators(library.Path())),
                     QStringLiteral("Список станций: tarn-conf-cli fleet import ROSTER.csv"), TErrorKind::Input);
    Library::TRoster chosen;
    try {
        chosen = Fleet::ChooseStations(roster, keys, a.value(QStringLiteral("group")));
    } catch (const TError &e) {
        // What ChooseStations refuses came from the command line, so it is reported as a usage
        // error.
        a.usage(oneLine(e));
    }
    if (chosen.isEmpty())
        throw TError(QStringLiteral("нет станций для записи"),
                     QStringLiteral("Ни одна станция парка не подходит под выбор (станции, --group)"), TErrorKind::Input);
    return chosen;
}

} // namespace

// Order matters here: arguments, template, library, stations. Each step can refuse, and a link is
// opened only inside runStaged, after all of them.
int RunFleetWrite(const QStringList &args)
{
    CommandLine a(QStringLiteral("fleet write"), writeHelp());
    addStagedOptions(a);
    if (const auto done = a.parse(args.mid(1), 1, 100000))
        return *done;
    // The template first: a bad one is refused before any link is opened.
    const QString file = a.operands().first();
    TTemplate wanted = ParseTemplate(readInput(file), QDir::toNativeSeparators(file));
    const LibraryChoice lib = libraryFor(a);
    Library::TLibrary library(lib.Path, false);
    library.SetAuthor(lib.Author, lib.Email);
    // The first operand is the template, so the station keys start at the second.
    const Library::TRoster stations = chooseStations(a, library, a.operands().mid(1));
    return runStaged(a, library, stations, Fleet::TWriteTarget::ForTemplate(std::move(wanted)),
                     QStringLiteral("fleet write"));
}

// Has no template operand, so the least number of operands is 0 and all of them are station keys.
int RunFleetRollback(const QStringList &args)
{
    CommandLine a(QStringLiteral("fleet rollback"), rollbackHelp());
    addStagedOptions(a);
    a.addValueOption({QStringLiteral("to")});
    if (const auto done = a.parse(args.mid(1), 0, 100000))
        return *done;
    // A blank value is refused like a missing one, before the library is opened.
    if (!a.has(QStringLiteral("to")) || a.value(QStringLiteral("to")).trimmed().isEmpty())
        a.usage(QStringLiteral("укажите ревизию: --to РЕВИЗИЯ"));
    // Without this test an empty choice would mean the whole roster, as it does for fleet write; a
    // rollback has to name what it returns.
    if (a.operands().isEmpty() && !a.has(QStringLiteral("group")))
        a.usage(QStringLiteral("укажите станции или --group"));
    const LibraryChoice lib = libraryFor(a);
    Library::TLibrary library(lib.Path, false);
    library.SetAuthor(lib.Author, lib.Email);
    const Library::TRoster stations = chooseStations(a, library, a.operands());
    // The text is passed on unresolved, because a form such as ~1 or a date can mean a different
    // revision for each station.
    return runStaged(a, library, stations, Fleet::TWriteTarget::ForRevision(a.value(QStringLiteral("to")).trimmed()),
                     QStringLiteral("fleet rollback"));
}

} // namespace cli
