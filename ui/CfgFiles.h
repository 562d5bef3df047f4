#pragma once
// The .cfg files of the main window's file commands (open, save, compare):
// which file the user chooses (the file dialog, or ChooseFile), the file last
// chosen for opening and for saving, the folder the next dialog starts in,
// the files last opened or saved (kept in the INI), and the old operator
// password the INI gives for reading old files.
#include <QObject>
#include <QStringList>

#include <functional>

class QWidget;
class TStationDocument;

class TCfgFiles : public QObject {
    Q_OBJECT
public:
    // The dialogs open over window.
    TCfgFiles(const QString &iniPath, QWidget *window);

    // The document whose files these are: the save dialog offers the file
    // the pages came from or were saved to, else a new name from the
    // station's name and today's date ("АЗС_7_2026-12-17.cfg").
    void Follow(const TStationDocument &document);
    // The name the save dialog offers now: a whole path, or a bare name in the remembered folder.
    QString SaveSuggestion() const;

    // Chooses the file; unset: the file dialogs.
    std::function<QString(bool save)> ChooseFile;
    QString OpenDialogFile, SaveDialogFile; // the file last chosen in each dialog

    // The file to save or open (kept as the last one chosen for that);
    // empty: none chosen.
    QString Choose(bool save);
    // The .cfg files last opened or saved, newest first (at most 10).
    QStringList Recent() const;
    // fileName was opened or saved: first in Recent.
    void Remember(const QString &fileName);
    QString LegacyOperPassword() const;

signals:
    void recentChanged(const QStringList &files);

private:
    QString m_iniPath;
    QWidget *m_window;
    const TStationDocument *m_document = nullptr;
    QString m_current; // the file last opened or saved
};
