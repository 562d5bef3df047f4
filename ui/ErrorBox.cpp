#include "ErrorBox.h"

#include "config/Error.h"

#include <QFileInfo>
#include <QMessageBox>

QString ApplicationTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString ErrorBoxText(const QString &message, const QString &reason)
{
    QString text = message;
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += QLatin1Char('.');
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

void ShowErrorBox(const QString &message, const QString &reason)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message, reason), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

void RunGuarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const TError &e) {
        ShowErrorBox(e.Message(), e.Reason());
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    }
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    bool result = false;
    RunGuarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}
