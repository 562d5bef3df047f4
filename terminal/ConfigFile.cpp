#include "ConfigFile.h"

#include "Controller.h"
#include "config/CfgFile.h"
#include "config/Error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

void WriteFileAtomically(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TError(QStringLiteral("Не удалось записать файл %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString());
}

TSaveResult SaveToFile(TTerminal *terminal, const TTerminalConfig &config, TTankTables &tables,
                       const QString &fileName, const std::function<void(int index)> &beforeTableRead)
{
    TSaveResult result;
    std::array<bool, 16> withoutTable{};
    for (int i = 0; i < 16; ++i) {
        if (config.tanks[i].active == 0 || tables[size_t(i)].Loaded)
            continue;
        QString failure = QStringLiteral("Нет связи с контроллером");
        const bool tryRead = result.TanksWithoutTable.isEmpty() && terminal;
        if (tryRead && beforeTableRead)
            beforeTableRead(i);
        if (tryRead && ReadTankTable(*terminal, tables, i, &failure))
            continue;
        withoutTable[size_t(i)] = true;
        if (result.TanksWithoutTable.isEmpty())
            result.Failure = failure;
        result.TanksWithoutTable << i;
    }
    WriteFileAtomically(fileName, WriteCfg(config, tables, withoutTable));
    return result;
}

void LoadFromFile(const QString &fileName, TTerminalConfig &config, TTankTables &tables,
                  const QString &legacyOperPassword)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TError(QStringLiteral("Не удалось открыть файл %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString());
    const QByteArray document = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TError(QStringLiteral("Не удалось прочитать файл %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString());
    ReadCfg(document, config, tables, legacyOperPassword);
}
