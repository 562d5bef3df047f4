#pragma once
// tarn-conf-cli's command lines run in the test's own process through
// cli::Run, the call the program's main makes: the exit status and the bytes
// printed on standard output and error, as runTool gives them for the
// program. Qt's own messages during the run land in the error output, as the
// program's would.
#include "cli/Output.h"
#include "cli/Tool.h"
#include "common/ToolRun.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class CapturedOutput : public cli::Output {
public:
    QByteArray out;
    QByteArray err;

    bool WriteOut(const QByteArray &bytes) override
    {
        out += bytes;
        return true;
    }
    void WriteErr(const QByteArray &bytes) override { err += bytes; }
    bool ErrIsTerminal() const override { return false; }
};

namespace detail {
inline CapturedOutput *&capturing()
{
    static CapturedOutput *output = nullptr;
    return output;
}
inline void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    capturing()->err += (qFormatLogMessage(type, context, text) + QLatin1Char('\n')).toUtf8();
}
} // namespace detail

// args: the command line after the program's name.
inline ToolRun runCli(const QStringList &args)
{
    CapturedOutput output;
    struct Capture {
        QtMessageHandler previous;
        explicit Capture(CapturedOutput &output)
        {
            detail::capturing() = &output;
            previous = qInstallMessageHandler(detail::captureMessage);
        }
        ~Capture()
        {
            qInstallMessageHandler(previous);
            detail::capturing() = nullptr;
        }
    };
    ToolRun r;
    {
        const Capture messages(output);
        const cli::OutputScope scope(output);
        r.status = cli::Run(args);
    }
    r.out = output.out;
    r.err = output.err;
    return r;
}
