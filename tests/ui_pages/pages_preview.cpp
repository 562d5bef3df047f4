// Shows the configuration pages over the sample station for a look at them:
// pages_preview N shows page N (0..8) with its caption above it.
#include "ConfigPages.h"
#include "SampleStation.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int page = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    QWidget window;
    window.setWindowTitle(QStringLiteral("tarn-conf v2.1.10"));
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
    QTimer::singleShot(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 4000, &app, &QApplication::quit);
    return app.exec();
}
