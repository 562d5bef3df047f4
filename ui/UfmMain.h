#pragma once
#include "library/Library.h"
#include "library/Settings.h"
#include "MainQuestions.h"
#include "config/FieldNames.h"
#include "config/SavedState.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "terminal/SafeWrite.h"
#include "terminal/SerialPorts.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QScreen;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TConsole;
class TConfigPages;
class TfmCheck;
class TTerminal;

// The main window: the link to the controller, the configuration being
// edited, its calibration tables, and the pages, console and commands.
class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    // iniPath empty: the INI file beside the executable.
    explicit TfmMain(const QString &iniPath = {}, QWidget *parent = nullptr);
    ~TfmMain() override;

    TTerminal *Terminal;
    TTerminalConfig Config;
    TTankTables TankTables;
    bool Busy = false;
    // What the controller holds as this session last read or wrote it; the
    // write compares with it, and reads only what it lacks.
    TControllerState ControllerState;
    // Backup and verification of the write (the backup folder: the user's data).
    TSafeWriteOptions WriteOptions;
    // The station library ([library] of the INI file): every read and write
    // is a revision there, and the safe write's backup too.
    Library::TSettings LibrarySettings;

    void LoadSettings();
    void SaveSettings();
    void TryOpenPort();                 // the open attempt
    void UpdateActions();
    void AppendLog(const QByteArray &data);
    void ClearEditor();
    void ShowConfig();
    void StoreEditor();
    // Reads "config" into Config; returns the bytes received (below 898: short).
    int ReadFromController();
    // The safe write: what the controller holds (this session's read, else
    // read now), the differences in a preview, and on "Записать" the backup,
    // only the differing pieces, "reload" and the read-back. False when the
    // user cancelled.
    bool WriteToController();
    // "Архив станций…": the library's stations and revisions.
    void acLibraryExecute();
    void SaveToFile(const QString &fileName);
    void LoadFromFile(const QString &fileName);
    // The tank grid's table button: reads the table when needed, opens the editor.
    void OpenTankTable(int index);

    void acIcReadExecute();
    void acIcWriteExecute();
    void acConfigExecute();
    bool acWriteToFileExecute();   // false when the user chose no file
    // Asks for the file; recentFile: that file, picked in Файл's recent list.
    void acLoadFromFileExecute(const QString &recentFile = {});
    // "Проверить": the pages (as a write would store them) and the tables
    // through the whole-configuration rules, listed in CheckList.
    // Tables of tanks in use that are not read are named, not judged; the
    // list's button reads them and checks again. Edits re-check an open list.
    void acCheckExecute();
    void ReadUncheckedTablesAndCheck();
    // "Сравнить": the pages against a .cfg file or the controller, the
    // differences listed in a dialog.
    void acCompareWithFileExecute();
    void acCompareWithControllerExecute();

    // Shows the field's page and makes its cell or control current.
    void GoToField(const TFieldRef &where);

    // Busy bracket: Busy set and the data actions disabled while work runs,
    // as one transfer that "Стоп" can end. True when the work ran to its end;
    // false when the user stopped it (said in a box) or closed the window.
    bool BusyBracket(const std::function<void()> &work);
    // "Стоп" (Esc while a transfer runs): the transfer ends after the command on the line.
    void acStopExecute();
    // The pages hold no configuration: a read failed or was stopped after it
    // cleared them. A write from here asks first.
    bool PagesHoldNoConfig() const { return m_noConfig; }

    // The pages (typing not yet taken included) or the calibration tables
    // differ from what they were last read, loaded, written or saved as.
    bool HasUnsavedEdits() const;
    // Where the pages' configuration came from or went last: a file's name,
    // the controller, or empty. The title shows it with Qt's modified mark.
    QString DocumentName() const { return m_document; }

    // The window's size as it opens on screen: its drawn size, within the
    // screen's free area with room for the window's frame.
    static QSize StartSize(const QScreen *screen);

    QString IniPath() const { return m_iniPath; }
    QString StatusText() const;
    QString ProgressText() const;
    // The outcome of the last write ("Конфигурация записана и проверена"), in
    // the status bar until the next command.
    QString ResultText() const;

    QToolBar *MainToolBar;
    QAction *acIcRead, *acIcWrite, *acConfig, *acWriteToFile, *acLoadFromFile, *acCheck;
    QAction *acLibrary; // "Архив станций…"
    QAction *acCompare; // its tool button drops down the two below
    QAction *acCompareWithFile, *acCompareWithController;
    QAction *acStop;  // enabled while a transfer runs
    QTabWidget *pc;
    QWidget *tsConfig, *tsTerminal;
    QTreeWidget *tvConfig;
    QLabel *lblConfigCaption;
    QLabel *lblNoConfig; // "Конфигурация не прочитана", beside the caption while the pages hold none
    QStackedWidget *pcConfig;
    TConfigPages *Pages;
    TConsole *Console;
    TfmCheck *CheckList; // docked under the pages, hidden until the first check
    QLabel *PortStatus, *StatusSpare;
    QTimer *ReconnectTimer;
    QString OpenDialogFile, SaveDialogFile;   // the file last chosen in each dialog
    // Chooses the file for the two file commands; unset: the file dialogs.
    std::function<QString(bool save)> ChooseFile;
    // Asks the user one of the window's questions; unset: the real message box.
    // A test answers through it by the question's name.
    std::function<TAnswer(const TQuestion &)> Ask = ShowQuestionBox;
    // Lists the serial ports for the connection dialog: the system's.
    TPortEnumeration EnumeratePorts = SystemSerialPorts;

    // The menu bar (MainMenu.cpp) over the same actions as the tool bar, and
    // the window's own keys.
    QMenu *mnFile, *mnController, *mnView, *mnHelp;
    QMenu *mnRecent = nullptr; // "Последние файлы"
    QAction *acExit, *acAbout, *acNextTab, *acPrevTab, *acShowConfig, *acShowTerminal, *acShowCheckList;
    // The .cfg files last opened or saved, newest first (at most 10, kept in the INI).
    QStringList RecentFiles() const;
    // "О программе": the version, Qt's, the INI file and the backups folder in use.
    QString AboutText() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The frame (MainFrame.cpp): actions, tool bar, tabs and pages, status bar, page tree.
    void buildFrame();
    void buildActions();
    void buildToolBar();
    void buildPages();
    void buildStatusBar();
    void buildTree();
    void buildMenus();
    void rememberFile(const QString &fileName);
    void updateRecentMenu();
    void openRecentFile(const QString &fileName);
    void showAbout();
    void tvConfigChange(QTreeWidgetItem *node);
    void pcChange();
    QString chooseFile(bool save);
    QString chooseFileInDialog(bool save);
    void showProgress(const QString &text, int done, int total);
    void hideProgress();
    void stepProgress(const QString &step, int done, int total);
    void showResult(const QString &text);
    // Shows differences in the preview or comparison dialog; goes to the
    // field of a line the user double-clicked. True for "Записать".
    bool showDifferences(class TfmPreview &dialog);
    // Saves through the save dialog; false when the user cancelled or the save failed.
    bool saveToChosenFile();
    // Asks through Ask, over parent (the window when none).
    TAnswer ask(TQuestionId id, const QString &text, QWidget *parent = nullptr);
    enum class TDiscard { Close, Read, Load };
    // Asks before edits that are neither written nor saved are replaced;
    // true when the command may go on.
    bool confirmDiscardEdits(TDiscard what);
    void markEdited();
    // The pages now hold what document holds: as they are now, or as stored
    // from them before a transfer (edits made during it stay unsaved).
    void setDocument(const QString &document, const TTerminalConfig *stored = nullptr);
    void updateTitle();
    void setNoConfig(bool none);
    // commitTyping: as a write would store the pages; else typing in a cell
    // or box is left where it is (a re-check while the user types).
    void refreshCheck(bool commitTyping = true);
    // Each table read's step and done-of-total in the status bar; raises when
    // the user stopped the transfer, before the next table's command.
    std::function<void(int index)> tableReadProgress(const QList<int> &wanted);
    // What the box says after "Стоп": what the controller or the pages hold.
    QString stoppedText() const;
    QString controllerName() const;

    QString m_iniPath;
    // Why the settings' port cannot be used (a number below 1): shown instead
    // of opening anything until a port is chosen.
    QString m_portProblem;
    QLabel *m_progressLabel;
    QProgressBar *m_progress;
    QLabel *m_result;
    // The last command found the controller silent; cleared by one that succeeds.
    bool m_noAnswer = false;
    void showPortState();
    // The port's state in the status bar: elided with "…" where it does not
    // fit, whole in its tool tip and in StatusText.
    void setPortStatus(const QString &text);
    QString m_portStatus;
    bool m_destroying = false;
    bool m_closePending = false;
    // A write to the controller runs; m_written follows what it has done, for
    // the statement when the user abandons it by closing the window.
    bool m_writing = false;
    TWriteState m_written;
    TSavedState m_saved; // what the pages were last read, loaded, written or saved as
    QString m_document;
    bool m_noConfig = false;
    bool m_checkListAway = false; // the check list, hidden while the console's tab shows
};
