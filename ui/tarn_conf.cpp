#include "ErrorBox.h"
#include "UfmMain.h"

#include <QFont>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    TfmMain window;
    window.show();
    return app.exec();
}
