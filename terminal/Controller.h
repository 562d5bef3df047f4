#pragma once
// Controller operations over the link, shared by the window, the command-line
// tool and the tests.
#include "config/Error.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "terminal/Terminal.h"

#include <QList>
#include <QString>

// What failed, in words: the first line of a failure of each controller
// operation, in the window's box and on the command-line tool's standard error.
QString ReadConfigFailure();          // "Не удалось прочитать конфигурацию из контроллера"
QString ReadTableFailure(int index);  // "... градуировочную таблицу резервуара 3 из контроллера"
QString WriteConfigFailure();         // "Не удалось записать конфигурацию в контроллер"
QString WriteTableFailure(int index);
QString VerifyConfigFailure();        // the read-back after a write
QString VerifyTableFailure(int index);

// Reads the controller's "config" into config and returns how many bytes of
// the 898-byte image the reply held (up to 898). The reply is laid over a
// zeroed image, so sections a short reply does not cover read as zero; a
// failed transfer raises and leaves config unchanged. An empty reply (no
// "config" in the controller) leaves config unchanged and returns 0.
// raw, when set, receives the reply's bytes as they came (empty: no "config").
[[nodiscard]] int ReadConfigImage(TTerminal &terminal, TTerminalConfig &config, QByteArray *raw = nullptr);

// ReadConfigImage, but an empty reply raises. Returns the bytes received.
int ReadConfig(TTerminal &terminal, TTerminalConfig &config);

// The failure of a read that found no "config" in the controller, with what
// to do about it.
TError NoConfigError();

// The failure e with a statement (what the controller holds) as the last line
// of its reason.
TError WithStatement(const TError &e, const QString &statement);

// What a reply of `bytes` bytes of "config" left out, for the user: "" when
// it held the whole image, otherwise one sentence naming the pages (and grid
// rows) whose fields came back short and now read as zero.
QString ShortConfigText(int bytes);
// What a write of config puts where the controller, whose "config" reply held
// `received` bytes (0: it has no "config"), sent nothing, for the user: ""
// when it sent the whole image. Its first line says what the controller
// lacks; a second, when there are any, names the printer's fields that a .cfg
// does not carry (cut and copy settings) which lie there and which config
// holds at 0: they are written as their default. The window shows the lines,
// the command-line tool joins them.
QString ConfigOverShortText(int received, const TTerminalConfig &config);
// The same for a table of tank `index` whose reply held `bytes` of its 1600
// bytes: from which level on the volumes read as zero.
QString ShortTableText(int index, int bytes);

// What a write has done to the controller, as far as the tool can know. A
// command counts as sent once its bytes were handed to the port (the reply
// may be lost while the controller stores it), as done once the controller
// answered it with the prompt.
struct TWriteState {
    bool ConfigToWrite = true; // false: "config" already held what was wanted, none of it is sent
    bool ConfigSent = false;   // a "wrfile config" command has been sent
    int ConfigDone = 0;        // "wrfile config" commands answered
    bool ConfigAllSent = false; // every piece was sent, the last one's answer lost: "config" may be whole
    bool ConfigWritten = false; // every chunk of "config" answered
    bool ReloadSent = false;   // "reload" was handed to the port (its answer may be lost)
    bool Reloaded = false;     // "reload" answered
    QList<int> TablesWritten;  // tables written whole (those already holding what was wanted: neither here nor pending)
    int TableStopped = -1;     // the table a command of which had been sent when the write stopped
    bool TableStoppedDone = false; // that table is partly written for sure: some piece answered, some never sent
    QList<int> TablesPending;  // tables to write of which no command was sent

    // What the user is told to do when "reload" was not answered; empty: the
    // window's advice (its next write sends "reload").
    QString ReloadAdvice;

    // One line, in Russian, of what the controller holds now.
    QString Holds() const;
    // "config" was written (or may have been) but "reload" was not answered:
    // the controller may not have taken it into use, and the next write should
    // send "reload" even when nothing differs.
    bool ReloadOwed() const { return ConfigToWrite && ConfigSent && !Reloaded; }
};

// Reads table index from "tanks.tbl". On success the table is Loaded and, when
// `received` is set, it gets the bytes the reply held (short: the rest reads
// as zero); on failure the table stays as it was (not loaded, zeros) and the
// failure is returned as a message with its reason, for the caller to tell the user.
[[nodiscard]] bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index,
                                 QString *failure = nullptr, int *received = nullptr);
// The same with the failure whole, its kind kept, for a caller that raises it on.
[[nodiscard]] bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index, TError &failure,
                                 int *received = nullptr);
