#include "Controller.h"

#include "TerminalCommand.h"
#include "config/Error.h"

namespace {

const QString ConfigFile = QStringLiteral("config");
const QString TablesFile = QStringLiteral("tanks.tbl");

// Runs a write; a failure after some commands went through says that the
// controller's file is now partly written.
template <typename F>
void writeGuarded(const QString &what, F &&write, const int &done)
{
    try {
        write();
    } catch (const TError &e) {
        if (done == 0)
            throw;
        throw TError(e.Message(),
                     (e.Reason().isEmpty() ? QString() : e.Reason() + QLatin1Char('\n'))
                         + QStringLiteral("Контроллер содержит частично записанный %1: повторите запись.").arg(what));
    }
}

} // namespace

void ReadConfig(TTerminal &terminal, TTerminalConfig &config)
{
    QByteArray image;
    terminal.ReadRemoteFile(ConfigFile, 0, 0, image);
    if (image.isEmpty())
        throw TError(QStringLiteral("Контроллер не передал файл \"config\""),
                     QStringLiteral("Ответ на \"rdfile config 0 0\" пуст"));
    config = ConfigFromImage(image);
}

void WriteConfig(TTerminal &terminal, const TTerminalConfig &config, const TProgress &progress)
{
    int done = 0;
    writeGuarded(QStringLiteral("файл \"config\""), [&] {
        terminal.WriteRemoteFile(ConfigFile, 0, ConfigToImage(config), [&](int d, int total) {
            done = d;
            if (progress)
                progress(d, total);
        });
    }, done);
    TTerminalCommand reload(&terminal);
    reload.Run(QStringLiteral("reload"));
}

bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index, QString *failure)
{
    TTankTable &table = tables.at(size_t(index));
    try {
        QByteArray data;
        terminal.ReadRemoteFile(TablesFile, index * TTankTable::Bytes, TTankTable::Bytes, data);
        table.FillFromBytes(data);
        table.Loaded = true;
        return true;
    } catch (const TError &e) {
        std::fill(std::begin(table.Volumes), std::end(table.Volumes), 0);
        if (failure)
            *failure = e.FullText();
        return false;
    }
}

void WriteTankTables(TTerminal &terminal, TTankTables &tables, const TTableProgress &progress)
{
    for (int i = 0; i < int(tables.size()); ++i) {
        TTankTable &table = tables[size_t(i)];
        if (!table.Modified)
            continue;
        int done = 0;
        writeGuarded(QStringLiteral("файл \"tanks.tbl\" (резервуар %1)").arg(i + 1), [&] {
            terminal.WriteRemoteFile(TablesFile, i * TTankTable::Bytes, table.ToBytes(), [&](int d, int total) {
                done = d;
                if (progress)
                    progress(i, d, total);
            });
        }, done);
        table.Modified = false;
    }
}

void WriteToController(TTerminal &terminal, const TTerminalConfig &config, TTankTables &tables,
                       const TProgress &configProgress, const TTableProgress &tableProgress)
{
    WriteConfig(terminal, config, configProgress);
    WriteTankTables(terminal, tables, tableProgress);
}
