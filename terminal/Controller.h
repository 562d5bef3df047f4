#pragma once
// Controller operations over the link, shared by the window, the command-line
// tool and the tests.
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "terminal/Terminal.h"

#include <QString>

// Reads the controller's "config" into config. The reply is laid over a zeroed
// image, so sections a short reply does not cover read as zero; an empty reply
// or a failed transfer raises and leaves config unchanged.
void ReadConfig(TTerminal &terminal, TTerminalConfig &config);

// Writes the 898-byte image to "config" (29 wrfile commands), then "reload".
// A failure part way says that the controller holds a partly written file.
void WriteConfig(TTerminal &terminal, const TTerminalConfig &config, const TProgress &progress = {});

// Reads table index from "tanks.tbl". On success the table is Loaded; on
// failure it stays as it was (not loaded, zeros) and the failure is returned
// as a message with its reason, for the caller to tell the user.
[[nodiscard]] bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index,
                                 QString *failure = nullptr);

// Progress of the table writes: the table's index, its commands done of 50.
using TTableProgress = std::function<void(int index, int done, int total)>;

// Writes every Modified table to "tanks.tbl" at index * 1600 and clears its
// flag; stops at the first failure, which leaves that table and later ones
// marked for the next write.
void WriteTankTables(TTerminal &terminal, TTankTables &tables, const TTableProgress &progress = {});

// The configuration image, then "reload", then the modified tables.
void WriteToController(TTerminal &terminal, const TTerminalConfig &config, TTankTables &tables,
                       const TProgress &configProgress = {}, const TTableProgress &tableProgress = {});
