#pragma once
#include "GridModels.h"
#include "ValueBoxes.h"
#include "config/ConfigDiff.h"
#include "config/FieldNames.h"
#include "config/TerminalConfig.h"

#include <QObject>

class QLineEdit;
class QStackedWidget;
class QTableView;

// The nine pages of the configuration editor, a working copy of the
// configuration image; the main window owns one. Pages, by index in
// pcConfig: 0 tsFuel, 1 tsTank, 2 tsConfigPump, 3 tsModem, 4 tsWWW, 5 tsHost,
// 6 tsUsers, 7 tsAzsInfo, 8 tsPrinter (the printer). Each page's windowTitle
// is its caption.
class TConfigPages : public QObject {
    Q_OBJECT
public:
    explicit TConfigPages(QStackedWidget *pcConfig, QObject *parent = nullptr);

    // Empties the pages (the calibration tables are the window's to reset).
    void ClearEditor();
    void ShowConfig(const TTerminalConfig &config);
    // ResetConfig, then the pages into config. Throws TError for a pending
    // edit that its cell or box refuses (config untouched then) and
    // "Range check error" for a number outside 32 bits (config partly rebuilt).
    void StoreEditor(TTerminalConfig &config);
    // What StoreEditor stores, with what is being typed left where it is: the
    // values the pages hold now. Throws as StoreEditor does for a number
    // outside 32 bits.
    void StoreValues(TTerminalConfig &config) const;
    // A cell's editor or a number box holds typed text that differs from its
    // value and is not yet taken (Escape in a cell takes it back).
    bool HasTypedEdit() const;

    // Rebuild the pick lists; run each time their page becomes current.
    void tsTankShow();
    void tsConfigPumpShow();

    // The hmax cell of tank slot idx as the grid holds it now (empty: 0).
    int TankHMax(int idx) const;

    // The page that shows a page's fields.
    QWidget *Page(TPage page) const;
    // Makes the field's cell (on a grid page, in slot where.Row) or control
    // current and gives it the focus; the page must be current. False when the
    // page has no such field.
    bool FocusField(const TFieldRef &where);
    // The control of a field on a page of single controls; null for none.
    QWidget *Control(TPage page, QStringView field) const;

    // Marks the fields, cells and controls that differ (bold on a tint, and
    // "Изменено: было …" in the tool tip); the others lose their marks. The
    // differences are those of the pages from what they were last read,
    // loaded or saved as (CompareConfigs); tables are the tab's to mark.
    void ShowChanges(const QList<TDifference> &differences);

signals:
    // The "..." button of tank slot idx's calibration table cell.
    void tableButtonClicked(int idx);
    // The user changed a value on a page, typed in a box or a cell's
    // editor, or left a cell's editor (Escape takes its typing back);
    // ClearEditor and ShowConfig do not count.
    void edited();

public:
    QStackedWidget *pcConfig;
    QWidget *tsFuel, *tsTank, *tsConfigPump, *tsModem, *tsWWW, *tsHost, *tsUsers, *tsAzsInfo, *tsPrinter;

    TFuelModel *dsFuel;
    TTankModel *dsTank;
    TPumpModel *dsPump;
    QTableView *grFuel, *grTank, *grPump;

    QLineEdit *eAzsInfoOrg, *eAzsInfoAzs, *eAzsInfoAddress;
    TChoiceBox *eModemActive, *eModemPort;
    QLineEdit *eModemAPN, *eModemCusd, *eModemAdminTel;
    TChoiceBox *eWwwActive;
    QLineEdit *eWWWServer;
    TNumberBox *eWWWPort, *eWWWSyncTime;
    TChoiceBox *eHostActive, *eHostPort, *cbHostBr, *cbHostParity, *cbHostStopBits;
    TNumberBox *eHostTimeout, *eHostAdr;
    QLineEdit *eUsersAdmin, *eUsersOper;
    TChoiceBox *ePrinterActive, *ePrinterPort, *cbPrinterBr, *cbPrinterParity, *cbPrinterStopBits;
    TNumberBox *ePrinterTimeout, *ePrinterAdr;
    TChoiceBox *ePrinterCutType, *ePrinterCopyDoc;

private:
    struct TControl {
        TPage page;
        const char *field;
        QWidget *widget;
        QString toolTip; // without a mark
    };
    std::vector<TControl> m_controls;

    QWidget *addPage(const char *name, const QString &caption);
    QTableView *addGrid(QWidget *page, const char *name, TGridModel *model, int firstEditable, bool keepEditorOpen);
    void commitPendingEdits();
    void toFirstRows();
    // Widens the grid's columns where a title, a number of the column's range
    // or a choice of its list needs more than the column's width.
    void fitColumns(QTableView *view);
    void watchEdits();
};
