#pragma once
#include <QApplication>
#include <QString>

#include <functional>

class TError;

// The application's error box: stop icon, the application's title, the
// message with a full stop appended when its last character's code is above
// that of the full stop; the reason, where known, on the lines below.
// A controller command's failure adds, on the last line, what to do next.
QString ErrorBoxText(const QString &message, const QString &reason = {});
// What the user can do about a failed command's reason; empty when nothing helps.
QString ReasonHint(const QString &reason);
// The reason a command gives when the controller did not answer in time.
bool IsTimeoutReason(const QString &reason);
void ShowErrorBox(const QString &message, const QString &reason = {});
// The title: the executable's name without its extension.
QString ApplicationTitle();

// Runs a handler's work; a failure that leaves it reaches the error box and
// the program goes on. Every handler that can fail is connected through this.
void RunGuarded(const std::function<void()> &work);

template <typename F>
auto Guarded(F f)
{
    return [f](auto &&...) { RunGuarded(f); };
}

// Last line of defence for failures that leave an event handler directly.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
