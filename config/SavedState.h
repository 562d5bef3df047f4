#pragma once
// What the pages were last read, loaded, written or saved as: the window's
// unsaved mark is there exactly when the pages differ from it.
#include "TankTable.h"
#include "TerminalConfig.h"

struct TSavedState {
    TTerminalConfig Config = EmptyConfig();
    TTankTables Tables{};

    // config and tables differ from it in a field a page shows or in a
    // level of a table (as CompareConfigs finds them), or a table is known on
    // one side only (a table opened with zeros and edited).
    [[nodiscard]] bool Differs(const TTerminalConfig &config, const TTankTables &tables) const;

    // Tables read from the controller since (Loaded, not Modified), which
    // this lacks, join it as read: a read is no edit, and an edit of such a
    // table that is taken back again leaves no difference.
    void AdoptReadTables(const TTankTables &tables);
};
