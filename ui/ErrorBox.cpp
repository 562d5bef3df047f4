#include "ErrorBox.h"

#include "TextFit.h"
#include "config/Error.h"

#include <QFileInfo>
#include <QMessageBox>

QString ApplicationTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

namespace {

// A reason may go on with what the controller holds, on lines of its own.
QString firstLine(const QString &reason)
{
    return reason.section(QLatin1Char('\n'), 0, 0);
}

} // namespace

bool IsTimeoutReason(const QString &reason)
{
    return firstLine(reason) == QStringLiteral("Таймаут");
}

QString ReasonHint(const QString &fullReason)
{
    const QString reason = firstLine(fullReason);
    if (reason.isEmpty())
        return {};
    if (IsTimeoutReason(reason))
        return QStringLiteral("Контроллер не отвечает: проверьте кабель, питание контроллера и номер порта в «Связь».");
    if (reason == QStringLiteral("Порт закрыт"))
        return QStringLiteral("Порт закрылся во время обмена: проверьте кабель и номер порта в «Связь», затем "
                              "повторите команду.");
    if (reason.startsWith(QStringLiteral("COM")) && !reason.contains(QStringLiteral("dialout")))
        return QStringLiteral("Ошибка порта: проверьте кабель и номер порта в «Связь», затем повторите команду.");
    return {};
}

QString ErrorBoxText(const QString &message, const QString &reason)
{
    QString text = message;
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += QLatin1Char('.');
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    const QString hint = ReasonHint(reason);
    if (!hint.isEmpty())
        text += QLatin1Char('\n') + hint;
    return text;
}

void ShowErrorBox(const QString &message, const QString &reason)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message, reason), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    FitTitle(&box);
    box.exec();
}

namespace {

// Shows the failure being handled in the error box.
void showCurrentFailure()
{
    try {
        throw;
    } catch (const TError &e) {
        ShowErrorBox(e.Message(), e.Reason());
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

void RunGuarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &) {
        showCurrentFailure();
    }
}

// Every event passes here: a plain try block, nothing allocated on the way.
bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &) {
        showCurrentFailure();
        return false;
    }
}
