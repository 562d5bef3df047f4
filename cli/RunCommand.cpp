// run: a command file's lines sent to the controller one by one, as the
// console's "Выполнить файл команд..." sends them.
#include "Common.h"

#include "config/Cp1251.h"
#include "terminal/CommandFile.h"
#include "terminal/Terminal.h"

namespace cli {

namespace {

// A command that failed: its line named on standard error.
constexpr int RunFailed = 3;

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli run [--port N | --device PATH] [--timeout MS] ФАЙЛ\n"
                          "\n"
                          "Отправляет контроллеру строки текстового файла по одной, как команды консоли:\n"
                          "каждая ждёт приглашения контроллера \">\" (или молчания дольше --timeout).\n"
                          "Пустые строки и строки, начинающиеся с #, пропускаются. Файл в UTF-8 или в\n"
                          "кодировке 1251. Вывод каждой команды печатается на стандартный вывод, перед\n"
                          "ним строка \"> КОМАНДА\".\n"
                          "ФАЙЛ — обычный файл не больше 1 МБ (не папка, не канал, не устройство);\n"
                          "строка длиннее 1024 байт (столько принимает контроллер) останавливает файл\n"
                          "до отправки первой команды, строка названа.\n"
                          "Первая неудавшаяся команда останавливает файл: следующие не отправляются.\n"
                          "Неудача — и ответ контроллера строкой, начинающейся с ERROR (\"ERROR: ...\").\n"
                          "Ctrl+C или SIGTERM даёт закончить команду на линии и останавливает файл;\n"
                          "второй не ждёт и команды на линии.\n"
                          "\n"
                          "Коды завершения: 0 все команды выполнены; 1 файл не прочитан или порт не\n"
                          "открыт; 2 неверные параметры; 3 команда не выполнена (строка названа на\n"
                          "стандартном потоке ошибок); 130 прервано сигналом.\n"
                          "\n")
        + QString::fromUtf8(PortHelp);
}

} // namespace

// Parses the file, opens the port and hands the lines to RunCommandFile, with two hooks that share
// printed and completed by reference. Errors from the file or the port happen before the try and
// leave as exceptions; a failed command returns RunFailed, and a signal leaves as Interrupted.
int RunRun(const QStringList &args)
{
    CommandLine a(QStringLiteral("run"), help());
    a.addPortOptions();
    if (const auto done = a.parse(args, 1))
        return *done;
    const QString fileName = a.operands().first();
    // The file first: a bad file stops before the port is touched.
    const QList<TCommandLine> commands = ReadCommandFile(fileName);
    TTerminal terminal;
    openPort(terminal, a);
    Interruption interruption(terminal);
    TCommandFileHooks hooks;
    // Turns false at the first failed write and stays so: the && then skips printOut for later
    // output, while the remaining commands are still sent.
    bool printed = true;
    hooks.OnCommand = [&](const TCommandLine &line) {
        printed = printed && printOut((QStringLiteral("> ") + line.Text + QLatin1Char('\n')).toUtf8());
    };
    int completed = 0;
    hooks.OnOutput = [&](const TCommandLine &, const QList<QByteArray> &lines) {
        // Counted here because an exception from RunCommandFile leaves result unassigned, and the
        // catch block still has to say how many commands were done.
        ++completed;
        QByteArray out;
        for (const QByteArray &l : lines)
            out += FromCp1251(l).toUtf8() + '\n';
        printed = printed && printOut(out);
        // A signal between two commands stops before the next.
        interruption.Poll();
    };
    TCommandFileResult result;
    try {
        result = RunCommandFile(terminal, commands, hooks);
    } catch (const TError &e) {
        // Polled again, as the signal may have come after the last poll in OnOutput; Requested()
        // is read just after.
        interruption.Poll();
        // The second signal ended the command on the line.
        if (interruption.Requested() && e.Kind() == TErrorKind::Stopped)
            throw Interrupted{QStringLiteral("файл команд прерван сигналом: %1 (выполнено команд: %2)")
                                  .arg(oneLine(TError(e.Message(), e.Reason())))
                                  .arg(completed)};
        // Also reached when a signal came but the command failed for a reason of its own: its kind
        // is then not Stopped, and the failure is what gets reported.
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), oneLine(e)));
        return RunFailed;
    }
    // The first signal lets the command on the line finish, so there is no exception: the call
    // returns normally with Stopped set and the line that was not sent.
    if (result.Stopped)
        throw Interrupted{QStringLiteral("файл команд прерван сигналом перед строкой %1 (выполнено команд: %2)")
                              .arg(result.StoppedBefore)
                              .arg(result.Done)};
    // Here the commands all ran, yet lost output still makes the exit code a failure.
    return printed ? ExitOk : ExitFailed;
}

} // namespace cli
