#pragma once
// The fleet's stations as the window lists them: the roster's key, name,
// groups and link, when each was last read, whether it complies with the
// template last checked, and how its last poll or write went (a word and a
// colour), one row a station in the roster's order.
#include "library/Roster.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

class TFleetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColStation, ColName, ColGroups, ColLink, ColLastRead, ColTemplate, ColResult, ColumnCount };
    // How a station's last poll went, for its colour.
    enum class TTone { None, Waiting, Running, Unchanged, Read, ChangedOutside, Failed };
    // Every column's Qt::UserRole + 1: the station's groups as "|north|24h|",
    // for a filter to match "|north|".
    static constexpr int GroupsRole = Qt::UserRole + 1;

    explicit TFleetTableModel(QObject *parent = nullptr);

    // The roster's stations; their last reads and results are forgotten.
    void SetRoster(const Library::TRoster &roster);
    const Library::TRosterStation &Station(int row) const { return m_rows[row].Station; }
    // The row of the station with that key; -1 when none.
    int RowOf(const QString &key) const;

    // When the station was last read (invalid: never) and how it went last.
    void SetLastRead(const QString &key, const QDateTime &when);
    void SetResult(const QString &key, TTone tone, const QString &text, const QString &details = {});
    TTone Tone(int row) const { return m_rows[row].Tone; }
    QString ResultText(int row) const { return m_rows[row].Text; }

    // Whether the station complies with the template last checked, in a
    // word and a colour (Unchanged: complies, ChangedOutside: differs).
    void SetCompliance(const QString &key, TTone tone, const QString &text, const QString &details = {});
    TTone ComplianceTone(int row) const { return m_rows[row].Compliance.Tone; }
    QString ComplianceText(int row) const { return m_rows[row].Compliance.Text; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct TMark {
        TTone Tone = TTone::None;
        QString Text;
        QString Details; // the tool tip
    };
    struct TRow {
        Library::TRosterStation Station;
        QDateTime LastRead;
        TTone Tone = TTone::None;
        QString Text;
        QString Details; // the tool tip: the failure's reason, what changed
        TMark Compliance;
    };
    void changedRow(int row);

    QList<TRow> m_rows;
};
