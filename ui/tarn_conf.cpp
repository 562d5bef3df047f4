#include "ErrorBox.h"
#include "QtTranslations.h"
#include "UfmMain.h"

#include <QFont>
#include <QIcon>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    // Qt's own texts (the buttons of message boxes and file dialogs) in Russian,
    // as the rest of the window; without the translations they stay English.
    InstallQtTranslations();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarn-conf"), QIcon(QStringLiteral(":/tarn-conf-48.png"))));
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    TfmMain window;
    window.show();
    return app.exec();
}
