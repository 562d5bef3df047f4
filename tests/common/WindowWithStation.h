#pragma once
// The window without a controller, shown and active, with a station loaded as
// the user loads one: a .cfg file opened through the tool bar's load button.
#include "common/MainWindow.h"
#include "common/MissingDevice.h"
#include "common/CleanStation.h"
#include "common/UserInput.h"
#include "config/CfgFile.h"

#include <QFile>
#include <QTest>
#include <QToolBar>

#include <memory>

// Writes station (with the clean tables) to folder/fileName; returns its path.
inline QString WriteStationCfg(const QString &folder, const QString &fileName, const TTerminalConfig &station)
{
    const QString path = folder + QLatin1Char('/') + fileName;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(WriteCfg(station, CleanTables()));
    return path;
}

// w: the window, its settings and the station's file in folder; port 1 names
// no device.
inline void OpenWindowWithStation(std::unique_ptr<TfmMain> &w, const QString &folder, const TTerminalConfig &station)
{
    const QString ini = folder + QStringLiteral("/tarn-conf.ini");
    QFile iniFile(ini);
    QVERIFY(iniFile.open(QIODevice::WriteOnly));
    iniFile.write(QStringLiteral("[ports]\n1=%1\n").arg(MissingDevice()).toUtf8());
    iniFile.close();
    const QString cfg = WriteStationCfg(folder, QStringLiteral("station.cfg"), station);
    QVERIFY(QFile::exists(cfg));

    w = std::make_unique<TfmMain>(ini);
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->Files->ChooseFile = [cfg](bool) { return cfg; };
    QWidget *button = w->Actions->ToolBar->widgetForAction(w->Actions->acLoadFromFile);
    QVERIFY(button && button->isEnabled());
    User::clickTool(w->Actions->ToolBar, w->Actions->acLoadFromFile);
}
