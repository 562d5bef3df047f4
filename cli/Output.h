#pragma once
// Where tarn-conf-cli prints: the process's standard output and error, or
// what a caller puts in their place while a command runs (the tests run the
// commands in-process and keep what they print).
#include <QByteArray>

namespace cli {

class Output {
public:
    virtual ~Output() = default;
    // The bytes on standard output; false when not all of them were written.
    [[nodiscard]] virtual bool WriteOut(const QByteArray &bytes) = 0;
    virtual void WriteErr(const QByteArray &bytes) = 0;
    // Whether standard error is a terminal: the progress line shows only there.
    virtual bool ErrIsTerminal() const = 0;
};

// The output in use: the process's streams unless an OutputScope lives.
Output &CurrentOutput();

// While it lives, the commands print to output instead.
class OutputScope {
public:
    explicit OutputScope(Output &output);
    ~OutputScope();
    OutputScope(const OutputScope &) = delete;
    OutputScope &operator=(const OutputScope &) = delete;

private:
    Output *m_previous;
};

} // namespace cli
