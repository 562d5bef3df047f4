/*
 * Compares the pages with a kept snapshot and fills that snapshot's missing tables, matching
 * tables by index.
 */
#include "SavedState.h"

#include "ConfigDiff.h"

bool TSavedState::Differs(const TTerminalConfig &config, const TTankTables &tables) const
{
    for (size_t i = 0; i < tables.size(); ++i) {
        if (Tables[i].Loaded != tables[i].Loaded)
            return true;
    }
    return !CompareConfigs(Config, Tables, config, tables).isEmpty();
}

void TSavedState::AdoptReadTables(const TTankTables &tables)
{
    for (size_t i = 0; i < tables.size(); ++i) {
        // A table already loaded here stays, even when the other side's differs.
        if (!Tables[i].Loaded && tables[i].Loaded && !tables[i].Modified)
            Tables[i] = tables[i];
    }
}
