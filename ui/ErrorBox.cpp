/*
 * Turns failures into a modal message box. RunGuarded and TApplication::notify catch a
 * std::exception and call showCurrentFailure, which tells a TError from the rest, and ShowErrorBox
 * then shows it. The box's text is the message, the reason and a hint that KindHint picks by the
 * failure's kind and by networkLink, the flag SetNetworkLink sets for the whole program.
 */
#include "ErrorBox.h"

#include "StandardButtons.h"
#include "TextFit.h"
#include "config/Error.h"

#include <QFileInfo>
#include <QMessageBox>

QString ApplicationTitle()
{
    // Only the last suffix goes: "tool.2.exe" gives "tool.2".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

namespace {

bool networkLink = false;

QString networkHint(TErrorKind kind)
{
    switch (kind) {
    case TErrorKind::Timeout:
        return QStringLiteral("Контроллер не отвечает: проверьте адрес и порт сервера в «Связь», что сервер работает и "
                              "его настройки линии (9600 8N1), затем кабель от сервера и питание контроллера.");
    case TErrorKind::PortClosed:
        return QStringLiteral("Соединение с сервером закрылось во время обмена: проверьте, что сервер работает, и его "
                              "адрес и порт в «Связь», затем повторите команду.");
    case TErrorKind::PortFailed:
        return QStringLiteral("Ошибка соединения: проверьте адрес и порт сервера в «Связь» и что сервер работает, "
                              "затем повторите команду.");
    case TErrorKind::PortBusy:
        return QStringLiteral("Сервер занят другим соединением: закройте его или выберите другой порт в «Связь».");
    // The other kinds do not concern the link; the empty hint makes ErrorBoxText add no line.
    default:
        return {};
    }
}

} // namespace

void SetNetworkLink(bool network)
{
    networkLink = network;
}

QString KindHint(TErrorKind kind)
{
    return KindHint(kind, networkLink);
}

QString KindHint(TErrorKind kind, bool network)
{
    if (network)
        return networkHint(kind);
    switch (kind) {
    case TErrorKind::Timeout:
        return QStringLiteral("Контроллер не отвечает: проверьте кабель, питание контроллера и номер порта в «Связь».");
    case TErrorKind::PortClosed:
        return QStringLiteral("Порт закрылся во время обмена: проверьте кабель и номер порта в «Связь», затем "
                              "повторите команду.");
    case TErrorKind::PortFailed:
        return QStringLiteral("Ошибка порта: проверьте кабель и номер порта в «Связь», затем повторите команду.");
    case TErrorKind::PortBusy:
        return QStringLiteral("Порт занят другой программой: закройте её или выберите другой порт в «Связь».");
    case TErrorKind::General:
    case TErrorKind::NoRights: // the message says what to do
    case TErrorKind::BadReply:
    case TErrorKind::File:
    case TErrorKind::Input:
    case TErrorKind::Stopped: // the user's own choice
        break;
    }
    return {};
}

QString ErrorBoxText(const TError &e)
{
    QString text = e.Message();
    // The test compares character codes: a letter, a digit or "?" (0x3F) gets a full stop after
    // it, while "." (0x2E), "!" (0x21) and ")" (0x29) stay last.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += QLatin1Char('.');
    // Without a reason the hint is left out too, whatever the kind.
    if (e.Reason().isEmpty())
        return text;
    text += QLatin1Char('\n') + e.Reason();
    const QString hint = KindHint(e.Kind());
    if (!hint.isEmpty())
        text += QLatin1Char('\n') + hint;
    return text;
}

void ShowErrorBox(const TError &e)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(e), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    // The command line and the system's own text, under "Подробнее".
    if (!e.Details().isEmpty())
        box.setDetailedText(e.Details());
    // Comes after setDetailedText, which adds a button of its own to the box.
    RussianButtonTexts(&box);
    FitTitle(&box);
    box.exec();
}

void ShowErrorBox(const QString &message, const QString &reason)
{
    ShowErrorBox(TError(message, reason));
}

namespace {

// Shows the failure being handled in the error box.
void showCurrentFailure()
{
    try {
        // A bare throw needs an exception being handled: call this from inside a catch block only,
        // or the program terminates.
        throw;
    } catch (const TError &e) {
        ShowErrorBox(e);
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

// The failure ends here: the caller goes on as if the work had returned and is not told. What is
// not a std::exception passes through.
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
        // The receiver did not finish its work, so the event counts as not handled.
        return false;
    }
}
