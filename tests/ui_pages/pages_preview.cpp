// Shows the configuration pages over the sample station for a look at them:
// pages_preview N [MS] shows page N (0..8) with its caption above it for MS
// milliseconds; on a grid page the editor of a cell in the second row is open
// (with a third argument "popup", its drop-down list too).
#include "ConfigPages.h"
#include "common/SampleStation.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Tahoma"), 8); // the main window's font
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    const int page = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    QWidget window;
    window.setWindowTitle(QStringLiteral("tarn-conf v" TARN_VERSION));
    auto *layout = new QVBoxLayout(&window);
    auto *caption = new QLabel;
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    auto *pcConfig = new QStackedWidget;
    layout->addWidget(caption);
    layout->addWidget(pcConfig, 1);
    TConfigPages pages(pcConfig);
    pages.ClearEditor();
    pages.ShowConfig(SampleStation());
    window.resize(940, 600);
    window.move(0, 0);
    window.show();
    pcConfig->setCurrentIndex(page);
    caption->setText(pcConfig->currentWidget()->windowTitle());
    // Open the cell editor of the second row's first choice cell, as a click would.
    if (auto *grid = pcConfig->currentWidget()->findChild<QTableView *>()) {
        const QModelIndex cell = grid->model()->index(1, page == 0 ? 2 : page == 1 ? 2 : 5);
        grid->setFocus();
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        if (argc > 3 && qstrcmp(argv[3], "popup") == 0)
            if (auto *combo = qobject_cast<QComboBox *>(grid->indexWidget(cell)))
                QTimer::singleShot(300, combo, &QComboBox::showPopup);
    }
    QTimer::singleShot(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 4000, &app, &QApplication::quit);
    return app.exec();
}
