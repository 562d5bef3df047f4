#pragma once
// «Вернуть ревизию…» of a station in «Парк станций»: the station's revisions
// newest first, as «Архив станций» lists them (when it was taken, who, what),
// one chosen to be written back to the controller.
#include "library/Library.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTreeWidget;

class TfmRevisionPick : public QDialog {
    Q_OBJECT
public:
    // station: how the station is named ("АЗС 7 (azs7)"); log: its revisions, newest first.
    TfmRevisionPick(const QString &station, const QList<Library::TRevision> &log, QWidget *parent = nullptr);

    // The chosen revision; nullptr when none is.
    const Library::TRevision *Chosen() const;

    enum Column { ColWhen, ColAuthor, ColWhat, ColumnCount };

    QLabel *lblStation;
    QTreeWidget *lvRevisions;
    QPushButton *btnOk, *btnCancel;

private:
    QList<Library::TRevision> m_log;
};

// A revision as its title names it: "«Чтение, COM3» от 2026-12-18 07:42:10".
QString RevisionTitle(const Library::TRevision &revision);
