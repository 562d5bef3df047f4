// Pictures of the configuration tab over the sample station, for a look at
// the units, the tool tips' fields and the marks of changed values:
// fields_shots DIR saves DIR/fields-N-SECTION.png for each page (a few
// values edited, two tables read, one of them edited), then the calibration
// editor with its shape dialog (DIR/fields-shape.png) and the editor after
// "Применить" (DIR/fields-calibration.png). Run it under a display (xvfb-run).
#include "ConfigPages.h"
#include "ConfigTab.h"
#include "StationDocument.h"
#include "UfmTankCalibration.h"
#include "UfmTankShape.h"
#include "common/SampleStation.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Tahoma"), 8); // the main window's font
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

    TStationDocument document;
    document.Config = SampleStation();
    TConfigTab tab(document);
    emit document.replaced(QStringLiteral("Образец"));
    // Two tables read, the second edited since.
    for (int i : {0, 1}) {
        document.Tables[size_t(i)].Loaded = true;
        for (int j = 0; j < TTankTable::Entries; ++j)
            document.Tables[size_t(i)].Volumes[j] = 10 * j;
    }
    document.AdoptReadTables();
    document.Tables[1].Volumes[5] = 7;
    document.Tables[1].Modified = true;
    // A few values edited.
    TConfigPages *pages = tab.Pages;
    pages->dsTank->setData(pages->dsTank->index(0, TTankModel::HMax), 1900);
    pages->dsFuel->setData(pages->dsFuel->index(1, TFuelModel::Code), 77);
    pages->eHostTimeout->setValue(777);
    pages->eWWWSyncTime->setValue(30);
    tab.ShowChanges();

    tab.resize(940, 560);
    tab.show();
    int n = 0;
    for (QTreeWidgetItemIterator it(tab.tvConfig); *it; ++it) {
        if (!(*it)->parent() && (*it)->childCount() > 0)
            continue; // a group shows its first page, which its own node shows too
        tab.tvConfig->setCurrentItem(*it);
        QCoreApplication::processEvents();
        const QString name = tab.pcConfig->currentWidget()->objectName();
        tab.grab().save(out.filePath(QStringLiteral("fields-%1-%2.png").arg(++n).arg(name)));
    }

    TTankTable table;
    table.Number = 1;
    table.Loaded = true;
    table.HMax = 2500;
    for (int j = 0; j < TTankTable::Entries; ++j)
        table.Volumes[j] = 7000 + 12 * j;
    TfmTankCalibration editor(table);
    editor.Ask = [](const TQuestion &) { return TAnswer::Discard; };
    editor.show();
    QTimer::singleShot(500, &editor, [&] { editor.btnShape->click(); });
    QTimer poll;
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *shape = qobject_cast<TfmTankShape *>(QApplication::activeModalWidget())) {
            shape->grab().save(out.filePath(QStringLiteral("fields-shape.png")));
            poll.stop();
            shape->btnApply->click();
            QTimer::singleShot(500, &editor, [&] {
                editor.grab().save(out.filePath(QStringLiteral("fields-calibration.png")));
                editor.reject();
            });
        }
    });
    poll.start();
    editor.exec();
    return 0;
}
