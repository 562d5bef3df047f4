#pragma once
#include <QApplication>
#include <QString>

#include <functional>

class TError;
enum class TErrorKind;

// The application's error box: stop icon, the application's title, the
// message with a full stop appended when its last character's code is above
// that of the full stop; the reason, where known, on the lines below.
// A failure with a reason (a controller command's) adds, on the last line,
// what to do next about its kind.
QString ErrorBoxText(const TError &e);
// What the user can do about a failure of this kind; empty when nothing helps.
// On a network link (a serial device server) the advice is the server's:
// its address and port, whether it runs, its line settings.
QString KindHint(TErrorKind kind, bool network);
// The same for the link the window uses now (SetNetworkLink).
QString KindHint(TErrorKind kind);
// Whether the window's port is a network link, for the hints of its boxes.
void SetNetworkLink(bool network);
void ShowErrorBox(const TError &e);
// A failure of no particular kind.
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
