#pragma once
// "Архив станций": the station library's stations (filtered by name), the
// revisions of one, and the differences between two revisions, a revision
// and the pages, or two stations. "Открыть" and "Записать в контроллер"
// close it with the chosen revision; the window does the rest.
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "library/Library.h"

#include <QDialog>
#include <QHash>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QLabel;

class TfmLibrary : public QDialog {
    Q_OBJECT
public:
    enum class TChoice { None, Open, Write };

    // library lives as long as the dialog; pages: what the window shows now.
    TfmLibrary(Library::TLibrary &library, const TTerminalConfig &pages, const TTankTables &pagesTables,
               QWidget *parent = nullptr);

    TChoice Choice() const { return m_choice; }
    QString ChosenStation() const;
    QString ChosenRevision() const; // the commit id

    QLineEdit *eFilter;
    QListWidget *lbStations;
    QTreeWidget *lvRevisions; // Дата, Автор, Что; several may be selected
    QLabel *lblDetails;       // the newest selected revision's id, author and time, a note's words
    QPlainTextEdit *mDiff;
    QLabel *lblDiff;
    QPushButton *btnOpen, *btnWrite, *btnComparePages, *btnCompareStation, *btnClose;

    // "Сравнить с другой станцией" asks through this; tests answer it.
    std::function<QString(const QStringList &others)> AskStation;

private:
    void fillStations();
    void fillRevisions();
    void showDifferences();
    void compareWithPages();
    void compareWithStation();
    void showList(const QString &title, const Library::TSnapshot &before, const Library::TSnapshot &after);

    Library::TLibrary &m_library;
    TTerminalConfig m_pages;
    TTankTables m_pagesTables;
    QStringList m_stations;
    QHash<QString, QString> m_names; // the stations' readable names by key
    TChoice m_choice = TChoice::None;
};
