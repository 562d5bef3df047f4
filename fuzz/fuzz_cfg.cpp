// ReadCfg on untrusted bytes: it must not crash or hang, a failure must leave
// the configuration and the tables exactly as they were, and what a load
// produces must survive a save and a second load unchanged.
#include "config/CfgFile.h"
#include "config/Error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_cfg: %s\n", what);
        std::abort();
    }
}

bool sameBytes(const void *a, const void *b, size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    ResetTankTables(tables);
    const TTerminalConfig configBefore = config;
    const TTankTables tablesBefore = tables;

    try {
        ReadCfg(document, config, tables, QStringLiteral("528064"));
    } catch (const TError &) {
        check(sameBytes(&config, &configBefore, sizeof config), "a failed load changed the configuration");
        check(sameBytes(tables.data(), tablesBefore.data(), sizeof tables), "a failed load changed the tables");
        return 0;
    }

    const QByteArray saved = WriteCfg(config, tables);
    TTerminalConfig config2 = EmptyConfig();
    TTankTables tables2;
    ResetTankTables(tables2);
    try {
        ReadCfg(saved, config2, tables2, QStringLiteral("528064"));
    } catch (const TError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        check(false, "a saved file does not load");
    }
    check(WriteCfg(config2, tables2) == saved, "save, load, save is not stable");
    return 0;
}
