/*
 * Runs the two station library commands. openLibrary shows its modal dialog inside the transfer's
 * Run, which only leaves the choice in local variables; the pages change after Run has returned.
 * showFleet keeps one fleet window and gives it a callback, through which that window opens a
 * station's revision in the pages at any later time.
 */
#include "LibraryCommands.h"

#include "ConfigTab.h"
#include "ErrorBox.h"
#include "MainActions.h"
#include "StationDocument.h"
#include "TransferRunner.h"
#include "UfmFleet.h"
#include "UfmLibrary.h"
#include "UfmMain.h"
#include "library/Library.h"

#include <QAction>
#include <QTabWidget>

TLibraryCommands::TLibraryCommands(TfmMain &window) : QObject(&window), m_window(window)
{
    connect(window.Actions->acLibrary, &QAction::triggered, this, Guarded([this] { openLibrary(); }));
    connect(window.Actions->acFleet, &QAction::triggered, this, Guarded([this] { showFleet(); }));
}

TfmFleet *TLibraryCommands::FleetWindow() const
{
    return m_fleet;
}

void TLibraryCommands::openLibrary()
{
    // Stays empty unless the dialog ends with a full choice, and an empty key means that nothing
    // is opened below.
    QString key;
    Library::TRevision revision;
    bool write = false;
    m_window.Transfer->Run([&] {
        Library::TLibrary library(m_window.LibrarySettings.Path);
        // Must precede the dialog, which is given the document's configuration.
        m_window.tsConfig->StoreEditor();
        TfmLibrary dialog(library, m_window.Document->Config, m_window.Document->Tables, &m_window);
        if (dialog.exec() != QDialog::Accepted || dialog.Choice() == TfmLibrary::TChoice::None
            || dialog.ChosenStation().isEmpty() || dialog.ChosenRevision().isEmpty())
            return;
        key = dialog.ChosenStation();
        // Resolved here because the library object lives only inside this lambda.
        revision = library.Resolve(key, dialog.ChosenRevision());
        write = dialog.Choice() == TfmLibrary::TChoice::Write;
    });
    // Written through the preview and the safe write, as any write.
    if (!key.isEmpty() && m_window.OpenRevision(key, revision) && write)
        m_window.Actions->acIcWrite->trigger();
}

void TLibraryCommands::showFleet()
{
    // The QPointer is null before the first call and again if the window is ever destroyed; a new
    // one is built in both cases.
    if (!m_fleet) {
        m_fleet = new TfmFleet(m_window.LibrarySettings, m_window.IniPath(), &m_window);
        m_fleet->OpenRevision = [this](const QString &station, const Library::TRevision &revision, QString &refused) {
            // The pages are the transfer's until it ends.
            if (m_window.Transfer->Busy()) {
                refused = QStringLiteral("Окно программы занято обменом с контроллером: откройте станцию, "
                                         "когда он закончится");
                return false;
            }
            // Here refused stays as it came in: only the busy case above fills it.
            if (!m_window.OpenRevision(station, revision))
                return false;
            m_window.pc->setCurrentWidget(m_window.tsConfig);
            m_window.raise();
            m_window.activateWindow();
            return true;
        };
    } else {
        // A window kept from an earlier call may show old data; a new one skips this.
        m_fleet->Reload();
    }
    m_fleet->show();
    // show alone would leave a window that is already open behind the others.
    m_fleet->raise();
    m_fleet->activateWindow();
}
