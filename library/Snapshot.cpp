/*
 * Turns a configuration and its tank tables into the byte arrays kept for a station and back, and
 * makes the key its folder is named by. MakeSnapshot and FromSnapshot are not mirror images: the
 * first also writes the raw tables, while the second takes the tables from the .cfg alone.
 */
#include "Snapshot.h"

#include "config/CfgFile.h"

#include <array>

namespace Library {

namespace {

// Trimming comes first, or outer spaces would turn into underscores: " A 5 " gives "A_5".
QString clean(QString text, int max)
{
    text = text.trimmed();
    for (QChar &c : text)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return text.left(max);
}

} // namespace

QString StationKey(const TTerminalConfig &config)
{
    const QString org = clean(FieldToStr(config.azsinfo.organization, 40), 40);
    const QString name = clean(FieldToStr(config.azsinfo.name, 20), 40);
    QString key = org.isEmpty() ? name : name.isEmpty() ? org : org + QLatin1Char('_') + name;
    return key.isEmpty() ? QStringLiteral("controller") : key;
}

QString CleanKey(const QString &text)
{
    const QString key = clean(text, 80);
    // "***" has become "___", three underscores in three characters, and counts as nothing; "a*"
    // stays as "a_".
    return key.count(QLatin1Char('_')) == key.size() ? QString() : key;
}

TSnapshot MakeSnapshot(const TTerminalConfig &config, const TTankTables &tables, const QByteArray &image,
                       const QByteArray &previousTables)
{
    TSnapshot s;
    std::array<bool, 16> without{};
    bool any = false;
    for (size_t i = 0; i < tables.size(); ++i) {
        without[i] = !tables[i].Loaded;
        any = any || tables[i].Loaded;
    }
    s.Cfg = WriteCfg(config, tables, without);
    s.Image = image.isEmpty() ? ConfigToImage(config) : image;
    if (any || !previousTables.isEmpty()) {
        s.Tables = previousTables;
        // Zeros fill the sixteen slots first, so that table i lands at i * Bytes even when
        // previousTables is short.
        if (s.Tables.size() < 16 * TTankTable::Bytes)
            s.Tables.append(QByteArray(16 * TTankTable::Bytes - s.Tables.size(), '\0'));
        for (size_t i = 0; i < tables.size(); ++i)
            if (tables[i].Loaded)
                s.Tables.replace(qsizetype(i) * TTankTable::Bytes, TTankTable::Bytes, tables[i].ToBytes());
    }
    return s;
}

void FromSnapshot(const TSnapshot &files, TTerminalConfig &config, TTankTables &tables)
{
    config = files.Image.isEmpty() ? EmptyConfig() : ConfigFromImage(files.Image);
    // Tables the .cfg leaves out must not keep the caller's old contents.
    ResetTankTables(tables);
    if (!files.Cfg.isEmpty())
        ReadCfg(files.Cfg, config, tables, QString());
    for (TTankTable &t : tables)
        t.Modified = false;
}

} // namespace Library
