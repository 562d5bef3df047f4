#pragma once
#include "ValueBoxes.h"
#include "config/FieldNames.h"
#include "config/TerminalConfig.h"

#include <QAbstractTableModel>
#include <QColor>

#include <optional>
#include <vector>

// The tint of a value that differs from what it was last read, loaded or saved as.
QColor ChangedTint();

// The in-memory tables behind the fuel, tank and dispenser grids. Rows come
// only from the configuration (one per slot, in slot order); the user edits
// cells but never adds or removes rows. Every integer cell is a nullable
// 32-bit integer; an empty cell stores as 0.
class TGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Kind { RowNumber, Check, Integer, Choice, Text, Table };
    enum Role {
        KindRole = Qt::UserRole + 1, // the column's Kind
        KeysRole,                    // a choice column's keys (QStringList)
        ItemsRole,                   // a choice column's items (QStringList)
        UpperTitleRole,              // header: the shared upper title, null for a single title
        UnitRole,                    // header: the unit of the column's values ("мм"), null for none
        ChangedRole,                 // a cell: what it was last read, loaded or saved as, null when unchanged
    };
    // The pages name the columns, the field table gives each its unit, its
    // tool tip and (an integer column) its range.
    struct TColumn {
        const char *field;  // the configuration field's name
        QString upper;      // shared upper title, empty: the title fills both rows
        QString title;      // the (lower) title
        int width;          // pixels; 0: the grid's default
        Kind kind;
        int min = 0, max = 0; // what the user may enter (a text: max is its capacity)
    };

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const TColumn &column(int c) const { return m_columns.at(size_t(c)); }
    // The field table's entry of column c; null for the row number.
    const TFieldInfo *fieldInfo(int c) const;
    TPage page() const { return m_page; }

    // A cell differs from what it was last read, loaded or saved as, which
    // read as was (a value with its unit); nullopt: it is as it was.
    void setChanged(int row, int c, const std::optional<QString> &was);
    std::optional<QString> changed(int row, int c) const;
    // The refusal of value (text or number) for the cell, empty when it fits.
    QString entryError(const QModelIndex &index, const QVariant &value) const;

    void clear();
    int slotIndex(int row) const { return m_rows.at(size_t(row)).idx; }
    int rowOfSlot(int idx) const;
    // A cell as the table holds it; empty reads as 0.
    qint32 intAt(int row, int c) const { return cell(row, c).value_or(0); }
    std::optional<qint32> cell(int row, int c) const { return m_rows.at(size_t(row)).values.at(size_t(c)); }
    QString textAt(int row) const { return m_rows.at(size_t(row)).text; }

    void setChoiceList(int c, const TPickList &list);
    TPickList choiceList(int c) const;

protected:
    // What a Table column's cell of row reads.
    virtual QString tableText(int) const { return {}; }

public:
signals:
    // setData changed a cell's value (a value equal to the cell's changes nothing).
    void edited();

protected:
    TGridModel(TPage page, std::vector<TColumn> columns, QObject *parent);
    void appendRow(int idx, std::vector<std::optional<qint32>> values, const QString &text = {});

private:
    struct Row {
        int idx;
        std::vector<std::optional<qint32>> values;
        QString text;
        std::vector<std::optional<QString>> was; // ChangedRole of each cell
    };
    bool validCell(const QModelIndex &index) const;
    QString shownValue(int row, int c) const;

    TPage m_page;
    std::vector<TColumn> m_columns;
    std::vector<Row> m_rows;
    std::vector<TPickList> m_lists;
};

// dsFuel: the fuel types.
class TFuelModel : public TGridModel {
    Q_OBJECT
public:
    enum Column { Npp, Active, Code, Name, ColumnCount };
    explicit TFuelModel(QObject *parent = nullptr);
    void ShowRecords(const TFuelRec (&recs)[10]);
    void StoreRecords(TFuelRec (&recs)[10]) const;
};

// dsTank: the tanks with their level gauges.
class TTankModel : public TGridModel {
    Q_OBJECT
public:
    enum Column { Npp, Active, FuelIdx, HMin, HMax, AdapterType, AdapterPort, AdapterAdr, AdapterH0,
                  Tbl, ColumnCount };
    explicit TTankModel(QObject *parent = nullptr);
    void ShowRecords(const TTankRec (&recs)[16]);
    void StoreRecords(TTankRec (&recs)[16]) const;

    // What the calibration table column says of a tank's table.
    enum class TTableState { NotRead, Read, Edited, NotUsed };
    static QString TableStateText(TTableState state);
    static QStringList TableStateTexts();
    void setTableState(int row, TTableState state);
    TTableState tableState(int row) const;

protected:
    QString tableText(int row) const override { return TableStateText(tableState(row)); }

private:
    std::vector<TTableState> m_tableStates; // by row
};

// dsPump: the dispensers and the tank of each nozzle.
class TPumpModel : public TGridModel {
    Q_OBJECT
public:
    enum Column { Npp, Active, AdapterType, AdapterPort, AdapterAdr, P1, P2, P3, P4, P5, ColumnCount };
    explicit TPumpModel(QObject *parent = nullptr);
    void ShowRecords(const TPumpRec (&recs)[8]);
    void StoreRecords(TPumpRec (&recs)[8]) const;
};
