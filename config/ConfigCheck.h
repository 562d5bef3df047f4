#pragma once
// Whole-configuration rules: a station is a set of references (a nozzle draws
// from a tank, a tank holds a fuel, devices share the controller's lines), and
// a set that does not hold together stops a forecourt as surely as a wrong
// byte. The window and the command-line tool check a configuration with these
// rules before it reaches the controller.
#include "CfgFile.h"
#include "FieldNames.h"
#include "TankTable.h"
#include "TerminalConfig.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Warning: the controller will not work as the engineer means it to.
// Notice: often a mistake, but a real station may have it on purpose.
enum class TSeverity { Warning, Notice };

struct TFinding {
    QString Id;         // the rule's short id, e.g. "nozzle-tank"
    TSeverity Severity = TSeverity::Warning;
    TFieldRef Where;    // the page, row (slot index, -1 on a page of single controls) and field
    QString Text;       // for the user, in Russian
};
using TFindings = QList<TFinding>;

// A rule reports each place it finds with the values its text needs (%1, %2, ...).
using TReport = std::function<void(const TFieldRef &where, const QStringList &args)>;

struct TCheckRule {
    const char *Id;
    TSeverity Severity;
    const char *Text; // UTF-8, with %1, %2, ... for what the check reports
    void (*Check)(const TTerminalConfig &config, const TTankTables &tables, const TReport &report);
};

// Every rule, in the order their findings are listed.
const QList<TCheckRule> &CheckRules();

// Runs every rule over config and tables. A table counts only when it is
// Loaded: a table nobody has read is not known to be wrong. fromFile, for a
// configuration loaded from a .cfg, names the sections the file carried
// (ReadCfg): a file without some of those a write clears is a warning of its
// own, listed first ("file-sections"), as the empty station is.
[[nodiscard]] TFindings CheckConfig(const TTerminalConfig &config, const TTankTables &tables,
                                    const TCfgSections &fromFile = AllCfgSections());

// "предупреждение" or "замечание".
QString SeverityName(TSeverity severity);
