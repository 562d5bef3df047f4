#pragma once
#include "FileHistory.h"

#include <QString>
#include <QStringList>

class QWidget;

// What a file dialog of the window asks for.
struct TFileChoice {
    FileHistory::TKind Kind = FileHistory::TKind::Config;
    bool Save = false;
    QString Title;          // the dialog's title; empty: Qt's own
    QString ObjectName;     // "SaveDialog", "SaveLogDialog", ...
    QStringList Filters;    // "Конфигурация (*.cfg)", ...
    QString DefaultSuffix;  // added to a name typed without one
    QString Selected;       // a file or a bare name offered in the dialog
    bool ConfirmOverwrite = true;
    bool MustExist = true;  // an open dialog's file must exist
};

// Qt's own file dialog over parent, in the folder last used for this kind of
// file (kept in iniPath's "files" section), else in the user's documents; a
// bare name in Selected is offered in that folder. The folder of the chosen
// file is kept for the next dialog of its kind. Empty: the user chose none.
QString ChooseFileInDialog(QWidget *parent, const QString &iniPath, const TFileChoice &choice);
