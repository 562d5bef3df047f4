#pragma once
// The window's commands on the station library: "Архив станций…" (a modal
// dialog; its revision opened in the pages or written to the controller) and
// "Парк станций…" (the fleet's window, shown beside the main window, one for
// its life; a station's newest revision opened in the pages from there).
// Both open a revision through the window's OpenRevision.
#include <QObject>
#include <QPointer>

class TfmFleet;
class TfmMain;

class TLibraryCommands : public QObject {
    Q_OBJECT
public:
    explicit TLibraryCommands(TfmMain &window);

    // The fleet's window, once "Парк станций…" has opened it.
    TfmFleet *FleetWindow() const;

private:
    void openLibrary();
    void showFleet();

    TfmMain &m_window;
    QPointer<TfmFleet> m_fleet;
};
