#pragma once
// «Проверка по шаблону»: what «Проверить по шаблону…» of «Парк станций» found,
// shown beside the fleet's window: the template, each station that differs
// with its fields (caption, key, what its newest revision holds, what the
// template wants) and the warnings of the whole-configuration check for the
// configuration the template would make, each station whose revision could
// not be read with why, and the summary (complying, differing, no revision).
#include "fleet/FleetCheck.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTreeWidget;

class TfmTemplateCheck : public QDialog {
    Q_OBJECT
public:
    explicit TfmTemplateCheck(QWidget *parent = nullptr);

    // The check of the stations against the template named templateName.
    void ShowCheck(const QString &templateName, const TTemplate &wanted, const QList<Fleet::TStationCheck> &checks);

    enum Column { ColWhat, ColKey, ColHeld, ColWanted, ColumnCount };

    QLabel *lblTemplate;  // the template's file and its fields
    QTreeWidget *twStations;
    QLabel *lblSummary;
    QPushButton *btnClose;
};
