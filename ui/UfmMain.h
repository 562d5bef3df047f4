#pragma once
#include "MainQuestions.h"
#include "library/Settings.h"
#include "terminal/SafeWrite.h"
#include "terminal/SerialPorts.h"

#include <QMainWindow>

#include <functional>

class QScreen;
class QTabWidget;
class TCfgFiles;
class TConfigPages;
class TConfigTab;
class TConsole;
class TfmCheck;
class TfmPreview;
class TMainActions;
class TMainStatus;
class TStationDocument;
class TStationLink;
class TTransferRunner;
struct TFieldRef;
namespace Library { struct TRevision; }

// The main window: its frame (the configuration's tab, the console, the
// check list, the status bar), the dialogs it opens and the questions it
// asks. Its parts hold the rest: the link to the controller, the station
// document, the transfer runner and the actions; the window wires them, and
// each command gathers from the widgets, calls the core and shows the result.
class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    // iniPath empty: the INI file beside the executable.
    explicit TfmMain(const QString &iniPath = {}, QWidget *parent = nullptr);
    ~TfmMain() override;

    TStationLink *Link;
    TStationDocument *Document;
    TTransferRunner *Transfer;
    TMainActions *Actions;
    // Backup and verification of the write (the backup folder: the user's data).
    TSafeWriteOptions WriteOptions;
    // The station library ([library] of the INI file): every read and write
    // is a revision there, and the safe write's backup too.
    Library::TSettings LibrarySettings;

    QTabWidget *pc;
    TConfigTab *tsConfig; // the page tree beside the pages
    TConfigPages *Pages;  // tsConfig's
    QWidget *tsTerminal;
    TConsole *Console;
    TfmCheck *CheckList; // docked under the pages, hidden until the first check
    TMainStatus *Status;
    TCfgFiles *Files; // the files the file commands open and save
    // Asks the user one of the window's questions; unset: the real message box.
    // A test answers through it by the question's name.
    std::function<TAnswer(const TQuestion &)> Ask = ShowQuestionBox;
    // Lists the serial ports for the connection dialog: the system's.
    TPortEnumeration EnumeratePorts = SystemSerialPorts;

    // The window's size as it opens on screen: its drawn size, within the
    // screen's free area with room for the window's frame.
    static QSize StartSize(const QScreen *screen);
    QString IniPath() const { return m_iniPath; }
    // The station's revision into the pages, after the question about unsaved edits: false when kept.
    bool OpenRevision(const QString &station, const Library::TRevision &revision);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The frame and its wiring (MainFrame.cpp), the commands (UfmMain.cpp).
    void buildTabs();
    void wireParts();
    void updateActions();
    void updateTitle();
    void acIcReadExecute();
    void acIcWriteExecute();
    bool writeToController(TWriteState &written); // false when the user cancelled
    void acConfigExecute();
    bool acWriteToFileExecute(); // false when the user chose no file
    void acLoadFromFileExecute(const QString &recentFile = {}); // recentFile: picked in Файл's list
    void acCheckExecute(); // the pages as a write would store them, and the tables
    void readUncheckedTablesAndCheck();
    void acCompareWithFileExecute();
    void acCompareWithControllerExecute();
    void openTankTable(int index); // the tank grid's table button
    bool readTankTable(int index); // false: the table stays closed
    void markEdited();
    void goToField(const TFieldRef &where);
    QString controllerName() const;
    // Goes to the field of a line the user double-clicked. True for "Записать".
    bool showDifferences(TfmPreview &dialog);
    // Through Ask, over parent (the window when none), in QuestionText's words.
    TAnswer ask(TQuestionId id, const QStringList &args = {}, QWidget *parent = nullptr);
    enum class TDiscard { Close, Read, Load, Revision };
    // Edits neither written nor saved are about to go (revision: the words of what replaces them):
    // true when the command may go on.
    bool confirmDiscardEdits(TDiscard what, const QString &revision = {});

    QString m_iniPath;
};
