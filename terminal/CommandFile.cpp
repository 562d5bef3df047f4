/*
 * Turns the bytes of a command file into numbered commands and runs them on the controller one by
 * one. ReadCommandFile bounds the read and passes the bytes to ParseCommandFile, which returns a
 * list only when every command in it can be sent, so a bad last line stops the file before its
 * first command. RunCommandFile then sends the list within one transfer and lets
 * ControllerErrorLine judge each output. The line numbers found while parsing travel with the
 * commands and name the place in later errors.
 */
#include "CommandFile.h"

#include "Terminal.h"
#include "TerminalCommand.h"
#include "config/Cp1251.h"
#include "config/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

QList<TCommandLine> ParseCommandFile(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // The decoder works while its result is turned into a QString, so hasError is asked only after
    // that. One invalid sequence sends the whole file through code page 1251: the two encodings
    // are not mixed.
    if (utf8.hasError())
        text = FromCp1251(bytes);
    // trimmed() does not strip this mark: left in, it would hide a '#' that opens the file.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<TCommandLine> commands;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Skipped lines are counted too, so Number matches a text editor: in "# a", blank, "ver" the
    // command gets 3.
    for (int i = 0; i < lines.size(); ++i) {
        const QString command = lines[i].trimmed();
        if (command.isEmpty() || command.startsWith(QLatin1Char('#')))
            continue;
        // Measured as sent, not as stored: 600 Cyrillic letters count 600 bytes here, though they
        // take 1200 in a UTF-8 file.
        const qsizetype bytes = ToCp1251(command).size();
        if (bytes > MaxCommandLine)
            throw TError(QStringLiteral("Строка %1: команда длиной %2 байт не передаётся: контроллер принимает строку не "
                                        "длиннее %3 байт")
                             .arg(i + 1)
                             .arg(bytes)
                             .arg(MaxCommandLine),
                         {}, TErrorKind::Input);
        for (const QChar c : command) {
            // A tab inside a command is refused as well, and shown as "\x09" because it could not
            // be seen in the message.
            if (!InCp1251(c) || c.unicode() < 0x20)
                throw TError(QStringLiteral("Строка %1: символ «%2» не передаётся контроллеру (кодировка 1251)")
                                 .arg(i + 1)
                                 .arg(c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                                         : QString(c)),
                             {}, TErrorKind::Input);
        }
        commands.append(TCommandLine{i + 1, command});
    }
    return commands;
}

QList<TCommandLine> ReadCommandFile(const QString &fileName)
{
    const QString name = QDir::toNativeSeparators(fileName);
    // Before the open: a FIFO without a writer would block it.
    const QFileInfo info(fileName);
    // A missing file passes this check and fails at the open below, which gives the system's
    // reason.
    if (info.exists() && !info.isFile())
        throw TError(QStringLiteral("Не удалось открыть файл команд %1").arg(name),
                     info.isDir() ? QStringLiteral("Это папка")
                                  : QStringLiteral("Это не обычный файл (канал, устройство или сокет): укажите файл"),
                     TErrorKind::File);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TError(QStringLiteral("Не удалось открыть файл команд %1").arg(name), file.errorString(),
                     TErrorKind::File);
    const auto tooBig = [&](qint64 size) {
        return TError(QStringLiteral("Файл команд %1 слишком велик").arg(name),
                      QStringLiteral("%1 байт; файл команд не бывает больше %2 байт (1 МБ)")
                          .arg(size)
                          .arg(MaxCommandFileSize),
                      TErrorKind::Input);
    };
    if (file.size() > MaxCommandFileSize)
        throw tooBig(file.size());
    // Read one byte past the bound: a file that grows meanwhile is stopped too.
    QByteArray bytes;
    // The condition keeps each request at one byte or more, so an empty chunk means the end or a
    // read error; file.error() tells them apart after the loop.
    while (bytes.size() <= MaxCommandFileSize) {
        const QByteArray chunk = file.read(MaxCommandFileSize + 1 - bytes.size());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.size() > MaxCommandFileSize)
        throw tooBig(bytes.size());
    if (file.error() != QFileDevice::NoError)
        throw TError(QStringLiteral("Не удалось прочитать файл команд %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString(), TErrorKind::File);
    try {
        return ParseCommandFile(bytes);
    } catch (const TError &e) {
        throw TError(QStringLiteral("Файл команд %1: %2").arg(QDir::toNativeSeparators(fileName), e.Message()),
                     e.Reason(), e.Kind());
    }
}

QByteArray ControllerErrorLine(const QList<QByteArray> &lines)
{
    static const QByteArray Word = "ERROR";
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.size() < Word.size() || qstrnicmp(line.constData(), Word.constData(), Word.size()) != 0)
            continue;
        // The word must end here: "error: x" is a refusal, "ERRORS 0" is ordinary output. The size
        // test comes first so that the index stays inside the line.
        if (line.size() == Word.size() || line[Word.size()] == ':' || line[Word.size()] == ' '
            || line[Word.size()] == '\t')
            return line;
    }
    return {};
}

TCommandFileResult RunCommandFile(TTerminal &terminal, const QList<TCommandLine> &commands,
                                  const TCommandFileHooks &hooks)
{
    TCommandFileResult result;
    TTransfer transfer(terminal);
    for (const TCommandLine &line : commands) {
        if (!terminal.StopRequested() && hooks.OnCommand)
            hooks.OnCommand(line);
        if (terminal.StopRequested()) {
            result.Stopped = true;
            result.StoppedBefore = line.Number;
            return result;
        }
        TTerminalCommand command(&terminal);
        try {
            command.Run(line.Text);
        } catch (const TError &e) {
            // The result is lost with the exception, so a caller that needs the progress of a
            // failed run has to follow it through the hooks.
            throw TError(QStringLiteral("Строка %1: %2").arg(line.Number).arg(line.Text), e.FullText(), e.Kind(),
                         e.Details());
        }
        const QByteArray refusal = ControllerErrorLine(command.Lines());
        if (hooks.OnOutput)
            hooks.OnOutput(line, command.Lines());
        if (!refusal.isEmpty())
            throw TError(QStringLiteral("Строка %1: %2").arg(line.Number).arg(line.Text),
                         QStringLiteral("Контроллер ответил ошибкой: %1").arg(FromCp1251(refusal)),
                         TErrorKind::General,
                         QStringLiteral("Команда: %1").arg(line.Text));
        ++result.Done;
    }
    return result;
}
