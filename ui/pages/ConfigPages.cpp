/*
 * Builds the pages on which a terminal configuration is edited and moves values between that
 * configuration and the controls. Fuels, tanks and pumps are grids over models; the other pages
 * are forms whose controls are also listed in m_controls, which later serves focusing and change
 * marks. ShowConfig fills everything, and StoreEditor commits open editors before StoreValues
 * reads the models and boxes back. The tank page offers choices taken from the fuels and the pump
 * page choices taken from the tanks, so these lists are rebuilt whenever their page comes up. User
 * changes of all kinds end in the one signal edited.
 */
#include "ConfigPages.h"
#include "PasswordEye.h"

#include "GridDelegates.h"
#include "TextFit.h"
#include "TwoRowHeader.h"
#include "config/ConfigDiff.h"
#include "config/Error.h"
#include "config/FieldKeys.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// Used for a grid column whose model gives no positive width of its own.
constexpr int kDefaultColumnWidth = 64;
constexpr int kBoxWidth = 160;
constexpr int kStationBoxWidth = 320;

// Keeps the low bits that fit the field and drops the rest. Going through the unsigned type makes
// the cut modular: 300 for an 8-bit field becomes 44, and 255 for a signed 8-bit field becomes -1.
template <typename T>
T lowBits(qint64 v)
{
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
}

// A choice box's value for its field, when it holds one; otherwise the
// field's current value. Fields of the packed records are passed and
// assigned by value: a reference to one would be misaligned.
template <typename T>
T storeChoice(const TChoiceBox *box, T current)
{
    // An empty box is no error: the field keeps the value it had, which during a store is the one
    // ResetConfig gave it.
    if (const auto v = box->value())
        return lowBits<T>(*v);
    return current;
}

// A number box's value into its field, when it holds one: halves to even,
// anything beyond 32 bits stops the store.
template <typename T>
T storeNumber(const TNumberBox *box, T current)
{
    const auto v = box->value();
    if (!v)
        return current;
    // Rounding comes before the range test, so the test sees the number that will be stored:
    // 2147483647.5 rounds to the even 2147483648 and is refused.
    const double rounded = TNumberBox::roundEven(*v);
    // Written as a negated "inside the range" so that NaN, for which every comparison is false, is
    // refused too.
    if (!(rounded >= double(std::numeric_limits<qint32>::min()) && rounded <= double(std::numeric_limits<qint32>::max())))
        throw TError(QStringLiteral("Range check error"), {}, TErrorKind::Input);
    return lowBits<T>(qint32(rounded));
}

// Makes cell the grid's current one, where the grid opens its editor, while
// the keyboard focus stays where the user left it: a grid that did not hold
// the focus does not take it (its editor opens without it).
void setCurrentCell(QTableView *view, const QModelIndex &cell)
{
    QWidget *window = view->window();
    // Guarded pointer, because changing the current cell can close and destroy the very editor
    // that had the focus.
    const QPointer<QWidget> had = window->focusWidget();
    const bool inGrid = had && (had == view || view->isAncestorOf(had));
    view->setCurrentIndex(cell);
    QWidget *now = window->focusWidget();
    // Nothing to give back when the grid held the focus already, when the focus did not move, or
    // when it is not inside this grid now.
    if (inGrid || now == had || !now || !view->isAncestorOf(now))
        return;
    // The editor let go of quietly: it stays open on its cell.
    const TCellDelegate::TQuietFocusOut quiet(view);
    // Without an earlier focus widget, or when it has been destroyed meanwhile, the focus is
    // dropped so that it does not stay in the grid.
    if (had)
        had->setFocus(Qt::OtherFocusReason);
    else
        now->clearFocus();
}

// A grid that keeps an editor open hands the focus it gets (Tab, a click
// beside the cells) to that editor, so that what is typed next reaches the cell.
class TFocusToEditor : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            auto *view = static_cast<QTableView *>(watched);
            // For a cell being edited indexWidget returns its open editor; for an invalid index or
            // a cell not in edit it returns null, and the grid keeps the focus.
            QWidget *editor = view->indexWidget(view->currentIndex());
            if (editor && editor->isVisible())
                editor->setFocus(static_cast<QFocusEvent *>(event)->reason());
        }
        // The event is only observed. Returning false lets the grid and its other event filter
        // still receive it.
        return false;
    }
};

// Replaces the open editor of the current cell, if there is one, with a new one. Needed after a
// choice list has changed, because an editor already open was set up with the old list. A grid
// with no open editor is left alone, so none appears unasked.
void reopenEditor(QTableView *view)
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || !view->indexWidget(current))
        return;
    // Moving away commits and closes the editor; coming back opens a fresh one.
    setCurrentCell(view, {});
    setCurrentCell(view, current);
}

} // namespace

// Creates the models first, since the grids are built on them, then the pages in the order they
// take in the stack. The port lists, column fitting and signal connections come last because they
// need the finished controls.
TConfigPages::TConfigPages(QStackedWidget *pcConfig_, QObject *parent)
    : QObject(parent), pcConfig(pcConfig_)
{
    dsFuel = new TFuelModel(this);
    dsTank = new TTankModel(this);
    dsPump = new TPumpModel(this);

    const auto form = [](QWidget *page) {
        auto *layout = new QFormLayout(page);
        layout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
        layout->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
        return layout;
    };
    // The field's own label, the control, and after it the field's unit;
    // the tool tip says what the field is, its range and its key.
    const auto row = [this](QFormLayout *layout, TPage page, const char *field, QWidget *control, const char *name,
                            int width = kBoxWidth) {
        // The page and field must name an entry of the field table, as the result is used without
        // a test. A mistyped key in one of the calls below would crash here at start-up.
        const TFieldInfo *info = FindField(page, QString::fromLatin1(field));
        control->setObjectName(QLatin1String(name));
        control->setFixedWidth(width);
        control->setToolTip(FieldToolTip(page, *info));
        auto *caption = new QLabel(FieldCaption(page, QString::fromLatin1(field)) + QLatin1Char(':'));
        caption->setBuddy(control);
        caption->setToolTip(control->toolTip());
        if (info->Unit.isEmpty()) {
            layout->addRow(caption, control);
        } else {
            // The unit shares a line with the control, and the stretch after it keeps the two side
            // by side at the left.
            auto *unit = new QLabel(info->Unit);
            unit->setObjectName(QLatin1String(name) + QStringLiteral("Unit"));
            auto *line = new QHBoxLayout;
            line->addWidget(control);
            line->addWidget(unit);
            line->addStretch(1);
            layout->addRow(caption, line);
        }
        // The plain tool tip is stored with the control because a change mark adds a line to it,
        // and removing the mark has to bring the original back.
        m_controls.push_back({page, field, control, control->toolTip()});
    };
    // A number box over the field's range.
    const auto number = [](TPage page, const char *field) {
        // Only for fields that exist and have a range: both lookups are dereferenced directly.
        const TFieldInfo *info = FindField(page, QString::fromLatin1(field));
        const auto range = FieldRange(*info);
        return new TNumberBox(info->Caption, range->Min, range->Max);
    };
    const auto text = [] { return new QLineEdit; };
    const auto choice = [](const TPickList &list) { return new TChoiceBox(list); };

    tsFuel = addPage("tsFuel", PageCaption(TPage::Fuels));
    // The last argument keeps an editor open on the current cell; the column before it is where
    // the cursor first lands.
    grFuel = addGrid(tsFuel, "grFuel", dsFuel, TFuelModel::Code, true);

    tsTank = addPage("tsTank", PageCaption(TPage::Tanks));
    grTank = addGrid(tsTank, "grTank", dsTank, TTankModel::FuelIdx, true);
    auto *tableButton = new TButtonDelegate(grTank);
    grTank->setItemDelegateForColumn(TTankModel::Tbl, tableButton);
    // Serves both the button and the keyboard or mouse activation of a cell. Activation comes from
    // any column, hence the column test. The signal carries the tank's slot and not its row, since
    // the two need not be equal.
    const auto tableClicked = [this](const QModelIndex &index) {
        if (index.isValid() && index.column() == TTankModel::Tbl && index.row() < dsTank->rowCount())
            emit tableButtonClicked(dsTank->slotIndex(index.row()));
    };
    connect(tableButton, &TButtonDelegate::buttonClicked, this, tableClicked);
    connect(grTank, &QAbstractItemView::activated, this, tableClicked);

    tsConfigPump = addPage("tsConfigPump", PageCaption(TPage::Pumps));
    // Unlike the other two grids, this one opens an editor only when the user asks for it.
    grPump = addGrid(tsConfigPump, "grPump", dsPump, TPumpModel::AdapterType, false);

    tsModem = addPage("tsModem", PageCaption(TPage::Modem));
    auto *modem = form(tsModem);
    row(modem, TPage::Modem, "active", eModemActive = choice(OnOffList()), "eModemActive");
    // Created with an empty list, as are the host and printer ports; all three receive the port
    // list together further down.
    row(modem, TPage::Modem, "port", eModemPort = choice({}), "eModemPort");
    row(modem, TPage::Modem, "apn", eModemAPN = text(), "eModemAPN");
    row(modem, TPage::Modem, "cusd", eModemCusd = text(), "eModemCusd");
    row(modem, TPage::Modem, "admin_tel", eModemAdminTel = text(), "eModemAdminTel");

    tsWWW = addPage("tsWWW", PageCaption(TPage::Www));
    auto *www = form(tsWWW);
    row(www, TPage::Www, "active", eWwwActive = choice(OnOffList()), "eWwwActive");
    row(www, TPage::Www, "server", eWWWServer = text(), "eWWWServer");
    row(www, TPage::Www, "port", eWWWPort = number(TPage::Www, "port"), "eWWWPort");
    row(www, TPage::Www, "sync_time",
        eWWWSyncTime = number(TPage::Www, "sync_time"), "eWWWSyncTime");

    tsHost = addPage("tsHost", PageCaption(TPage::Host));
    auto *host = form(tsHost);
    row(host, TPage::Host, "active", eHostActive = choice(OnOffList()), "eHostActive");
    row(host, TPage::Host, "port", eHostPort = choice({}), "eHostPort");
    row(host, TPage::Host, "baudrate", cbHostBr = choice(BaudRateList()), "cbHostBr");
    row(host, TPage::Host, "parity", cbHostParity = choice(ParityList()), "cbHostParity");
    row(host, TPage::Host, "stopbits", cbHostStopBits = choice(StopBitsList()), "cbHostStopBits");
    row(host, TPage::Host, "timeout", eHostTimeout = number(TPage::Host, "timeout"),
        "eHostTimeout");
    row(host, TPage::Host, "adr", eHostAdr = number(TPage::Host, "adr"), "eHostAdr");

    tsUsers = addPage("tsUsers", PageCaption(TPage::Users));
    auto *users = form(tsUsers);
    row(users, TPage::Users, "admin_psw", eUsersAdmin = text(), "eUsersAdmin");
    row(users, TPage::Users, "oper_psw", eUsersOper = text(), "eUsersOper");
    eUsersAdmin->setEchoMode(QLineEdit::Password);
    eUsersOper->setEchoMode(QLineEdit::Password);
    AddPasswordEye(eUsersAdmin);
    AddPasswordEye(eUsersOper);

    tsAzsInfo = addPage("tsAzsInfo", PageCaption(TPage::Station));
    auto *station = form(tsAzsInfo);
    row(station, TPage::Station, "organization", eAzsInfoOrg = text(), "eAzsInfoOrg", kStationBoxWidth);
    row(station, TPage::Station, "name", eAzsInfoAzs = text(), "eAzsInfoAzs", kStationBoxWidth);
    row(station, TPage::Station, "address", eAzsInfoAddress = text(), "eAzsInfoAddress", kStationBoxWidth);
    // Each text box takes what its controller field keeps.
    const std::pair<QLineEdit *, int> capacities[] = {
        {eAzsInfoOrg, 39}, {eAzsInfoAzs, 19}, {eAzsInfoAddress, 39}, {eModemAPN, 31}, {eModemCusd, 9},
        {eModemAdminTel, 15}, {eWWWServer, 31}, {eUsersAdmin, 9}, {eUsersOper, 9},
    };
    // These lengths are the same ones ShowConfig and StoreValues pass for the fields. Change one
    // and the other two must follow, or the box would accept text that the store cuts off.
    for (const auto &[box, capacity] : capacities)
        LimitText(box, capacity);

    tsPrinter = addPage("tsPrinter", PageCaption(TPage::Printer));
    auto *printer = form(tsPrinter);
    row(printer, TPage::Printer, "active", ePrinterActive = choice(OnOffList()), "ePrinterActive");
    row(printer, TPage::Printer, "port", ePrinterPort = choice({}), "ePrinterPort");
    row(printer, TPage::Printer, "baudrate", cbPrinterBr = choice(BaudRateList()), "cbPrinterBr");
    row(printer, TPage::Printer, "parity", cbPrinterParity = choice(ParityList()), "cbPrinterParity");
    row(printer, TPage::Printer, "stopbits", cbPrinterStopBits = choice(StopBitsList()), "cbPrinterStopBits");
    row(printer, TPage::Printer, "timeout", ePrinterTimeout = number(TPage::Printer, "timeout"),
        "ePrinterTimeout");
    row(printer, TPage::Printer, "adr", ePrinterAdr = number(TPage::Printer, "adr"),
        "ePrinterAdr");
    row(printer, TPage::Printer, "cut_type", ePrinterCutType = choice(CutTypeList()), "ePrinterCutType");
    row(printer, TPage::Printer, "copy_doc", ePrinterCopyDoc = choice(YesNoList()), "ePrinterCopyDoc");

    // PortList goes into the five port selectors.
    for (TChoiceBox *box : {eModemPort, eHostPort, ePrinterPort})
        box->setList(PortList());
    dsTank->setChoiceList(TTankModel::AdapterPort, PortList());
    dsPump->setChoiceList(TPumpModel::AdapterPort, PortList());
    // Runs after the port lists are set, so that the port columns are measured by the names they
    // will show.
    for (QTableView *view : {grFuel, grTank, grPump})
        fitColumns(view);
    // One column of each grid takes the room the window gives; the others fit their texts.
    StretchColumn(grFuel, TFuelModel::Name);
    StretchColumn(grTank, TTankModel::AdapterType);
    StretchColumn(grPump, TPumpModel::AdapterType);

    // The tank and pump lists depend on what was edited in another grid, so they are rebuilt each
    // time the page is opened and not on every edit there.
    connect(pcConfig, &QStackedWidget::currentChanged, this, [this](int) {
        if (pcConfig->currentWidget() == tsTank)
            tsTankShow();
        else if (pcConfig->currentWidget() == tsConfigPump)
            tsConfigPumpShow();
    });
    // Must stay last: it finds the boxes by searching the stack's children, and a control added
    // later would not report its edits.
    watchEdits();
}

// Joins every source of user edits to the signal edited: the models, the cell editors while being
// typed in, the closing of an editor, and the boxes on the forms.
void TConfigPages::watchEdits()
{
    for (TGridModel *model : std::initializer_list<TGridModel *>{dsFuel, dsTank, dsPump})
        connect(model, &TGridModel::edited, this, &TConfigPages::edited);
    for (QTableView *view : {grFuel, grTank, grPump}) {
        // Text typed in a cell's editor counts before it reaches the cell.
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            // Columns without a delegate of their own return null here. One choice delegate serves
            // several columns, so the unique connection keeps a single edit from being signalled
            // once for each of them.
            if (auto *delegate = qobject_cast<TCellDelegate *>(view->itemDelegateForColumn(c)))
                connect(delegate, &TCellDelegate::editorEdited, this, &TConfigPages::edited, Qt::UniqueConnection);
        }
        if (auto *delegate = qobject_cast<TCellDelegate *>(view->itemDelegate()))
            connect(delegate, &TCellDelegate::editorEdited, this, &TConfigPages::edited, Qt::UniqueConnection);
        // After the view has closed the editor: Escape leaves the cell as it was.
        connect(view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, &TConfigPages::edited,
                Qt::UniqueConnection);
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            if (QAbstractItemDelegate *delegate = view->itemDelegateForColumn(c))
                connect(delegate, &QAbstractItemDelegate::closeEditor, this, &TConfigPages::edited,
                        Qt::UniqueConnection);
        }
    }
    for (TNumberBox *box : pcConfig->findChildren<TNumberBox *>())
        connect(box, &TNumberBox::committed, this, &TConfigPages::edited);
    for (QLineEdit *box : pcConfig->findChildren<QLineEdit *>()) {
        // The line edit inside a combo box is passed over. For the rest, textEdited is emitted for
        // the user's typing but not for setText, so filling the pages from a configuration does
        // not count as an edit here.
        if (!qobject_cast<QComboBox *>(box->parentWidget()))
            connect(box, &QLineEdit::textEdited, this, &TConfigPages::edited);
    }
    for (TChoiceBox *box : pcConfig->findChildren<TChoiceBox *>())
        connect(box, &TChoiceBox::valueEdited, this, &TConfigPages::edited);
}

// Adds an empty named page at the end of the stack, which becomes its owner. The caption is kept
// as the page's window title.
QWidget *TConfigPages::addPage(const char *name, const QString &caption)
{
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(name));
    page->setWindowTitle(caption);
    pcConfig->addWidget(page);
    return page;
}

// Builds one grid filling its page. The model decides which columns get the choice delegate and
// how wide they start; keepEditorOpen decides how editing begins and who gets the focus.
QTableView *TConfigPages::addGrid(QWidget *page, const char *name, TGridModel *model, int firstEditable,
                                  bool keepEditorOpen)
{
    auto *view = new QTableView(page);
    view->setObjectName(QLatin1String(name));
    view->setAccessibleName(QLatin1String(name));
    view->setHorizontalHeader(new TTwoRowHeader(view));
    view->setModel(model);
    // Read back by toFirstRows as the starting column when the grid has no current cell yet.
    view->setProperty("firstEditable", firstEditable);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Tab and the arrows move between cells; Ctrl+Tab leaves the grid (the delegate sees to it).
    view->setTabKeyNavigation(true);
    // Delegates are per view: a view takes every commit its delegate signals as its own.
    auto *cells = new TCellDelegate(view);
    view->setItemDelegate(cells);
    view->installEventFilter(cells);
    // One delegate shared by all choice columns of this view, but never by two views.
    auto *choices = new TChoiceDelegate(view);
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->column(c).kind == TGridModel::Choice)
            view->setItemDelegateForColumn(c, choices);
        view->horizontalHeader()->resizeSection(c, model->column(c).width > 0 ? model->column(c).width
                                                                               : kDefaultColumnWidth);
    }
    // The fuel and tank grids keep an editor open on the current cell.
    if (keepEditorOpen)
        view->installEventFilter(new TFocusToEditor(view));
    // All triggers include the change of the current cell, so moving onto a cell is enough to open
    // its editor. Otherwise a double click, a click on the selected cell, the edit key or typing
    // is needed.
    view->setEditTriggers(keepEditorOpen ? QAbstractItemView::AllEditTriggers
                                         : QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                               | QAbstractItemView::EditKeyPressed
                                               | QAbstractItemView::AnyKeyPressed);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return view;
}

// Widens the columns to what their cells can hold, not to what they hold now, so that typing a
// longer value does not need a new width. Run again whenever a choice list changes.
void TConfigPages::fitColumns(QTableView *view)
{
    const auto *model = qobject_cast<const TGridModel *>(view->model());
    if (!model)
        return;
    const int cell = CellTextExtra(view);
    const int combo = ComboTextExtra(view);
    for (int c = 0; c < model->columnCount(); ++c) {
        const TGridModel::TColumn &column = model->column(c);
        // Both ends are measured because the smaller number can be the longer text: -1000 takes
        // more room than 999.
        const QStringList range{QString::number(column.min), QString::number(column.max)};
        switch (column.kind) {
        case TGridModel::Integer:
            FitColumn(view, c, range, cell);
            break;
        case TGridModel::Choice: {
            // The cell is edited in a combo box, which draws its frame and arrow around the choice.
            const QStringList items = model->choiceList(c).items;
            // With no list to measure yet, the column is fitted to its numeric range instead.
            if (items.isEmpty())
                FitColumn(view, c, range, cell);
            else
                FitColumn(view, c, items, combo);
            break;
        }
        case TGridModel::Table:
            // The button's width is obtained by asking for its place in an imaginary, very wide
            // cell, and is added to the room for the state text.
            FitColumn(view, c, TTankModel::TableStateTexts(),
                      cell + TButtonDelegate::buttonRect(QRect(0, 0, QWIDGETSIZE_MAX, 1)).width());
            break;
        default:
            FitColumn(view, c, {}, 0);
            break;
        }
    }
}

// Empties all pages. Choice and number boxes are set to no value, which is different from zero: on
// a store such a box leaves the field at its reset value.
void TConfigPages::ClearEditor()
{
    eAzsInfoOrg->clear();
    eAzsInfoAzs->clear();
    eAzsInfoAddress->clear();
    dsFuel->clear();
    dsTank->clear();
    dsPump->clear();
    for (TChoiceBox *box : {eModemActive, eModemPort})
        box->setValue(std::nullopt);
    for (QLineEdit *box : {eModemAPN, eModemCusd, eModemAdminTel})
        box->clear();
    for (TChoiceBox *box : {ePrinterActive, ePrinterPort, cbPrinterBr, cbPrinterParity, cbPrinterStopBits,
                            ePrinterCutType, ePrinterCopyDoc})
        box->setValue(std::nullopt);
    for (TNumberBox *box : {ePrinterTimeout, ePrinterAdr})
        box->setValue(std::nullopt);
    eWwwActive->setValue(std::nullopt);
    eWWWServer->clear();
    eWWWPort->setValue(std::nullopt);
    eWWWSyncTime->setValue(std::nullopt);
    for (TChoiceBox *box : {eHostActive, eHostPort, cbHostBr, cbHostParity, cbHostStopBits})
        box->setValue(std::nullopt);
    eHostTimeout->setValue(std::nullopt);
    eHostAdr->setValue(std::nullopt);
    eUsersAdmin->clear();
    eUsersOper->clear();
}

// Fills the grids and forms from a configuration, replacing whatever was typed. Texts are read
// with the same lengths that StoreValues writes.
void TConfigPages::ShowConfig(const TTerminalConfig &config)
{
    eAzsInfoOrg->setText(FieldToStr(config.azsinfo.organization, 39));
    eAzsInfoAzs->setText(FieldToStr(config.azsinfo.name, 19));
    eAzsInfoAddress->setText(FieldToStr(config.azsinfo.address, 39));
    dsFuel->ShowRecords(config.fuels);
    dsTank->ShowRecords(config.tanks);
    dsPump->ShowRecords(config.pumps);

    // Unary plus reads each packed field by value (no misaligned reference).
    const TModemRec &m = config.modem;
    eModemActive->setValue(+m.active);
    eModemPort->setValue(+m.port);
    eModemAPN->setText(FieldToStr(m.apn, 31));
    eModemAdminTel->setText(FieldToStr(m.admin_tel, 15));
    eModemCusd->setText(FieldToStr(m.cusd, 9));

    const TPrinterRec &p = config.printer;
    ePrinterActive->setValue(+p.active);
    ePrinterPort->setValue(+p.port);
    cbPrinterBr->setValue(+p.baudrate);
    cbPrinterParity->setValue(+p.parity);
    cbPrinterStopBits->setValue(+p.stopbits);
    ePrinterTimeout->setValue(+p.timeout);
    ePrinterAdr->setValue(+p.adr);
    ePrinterCutType->setValue(+p.cut_type);
    ePrinterCopyDoc->setValue(+p.copy_doc);

    const TWwwRec &w = config.www;
    eWwwActive->setValue(+w.active);
    eWWWServer->setText(FieldToStr(w.server, 31));
    eWWWPort->setValue(+w.port);
    eWWWSyncTime->setValue(+w.sync_time);

    const THostRec &h = config.host;
    eHostActive->setValue(+h.active);
    eHostPort->setValue(+h.port);
    cbHostBr->setValue(+h.baudrate);
    cbHostParity->setValue(+h.parity);
    cbHostStopBits->setValue(+h.stopbits);
    eHostTimeout->setValue(+h.timeout);
    eHostAdr->setValue(+h.adr);

    eUsersAdmin->setText(FieldToStr(config.users.admin_psw, 9));
    eUsersOper->setText(FieldToStr(config.users.oper_psw, 9));

    // Comes after the records are in the models, so that the cells made current, and the editors
    // opened on them, belong to the new data.
    toFirstRows();
}

// Brings text still in an editor into its model or box. The first refusal is thrown as an input
// error with the reason; edits committed before it stay committed.
void TConfigPages::commitPendingEdits()
{
    for (QTableView *view : {grFuel, grTank, grPump}) {
        const QModelIndex current = view->currentIndex();
        QWidget *editor = current.isValid() ? view->indexWidget(current) : nullptr;
        // Taken for the current cell, as a column may have its own delegate. A cell without an
        // open editor, or whose delegate is of another type, has nothing to commit.
        auto *delegate = qobject_cast<TCellDelegate *>(view->itemDelegateForIndex(current));
        if (!editor || !delegate)
            continue;
        const QString refusal = delegate->commit(editor, view->model(), current);
        if (!refusal.isEmpty())
            throw TError(refusal, {}, TErrorKind::Input);
    }
    for (TNumberBox *box : {eWWWPort, eWWWSyncTime, eHostTimeout, eHostAdr, ePrinterTimeout, ePrinterAdr}) {
        // Boxes the user did not touch are skipped, so their loaded values are neither checked nor
        // rewritten.
        if (!box->isModified())
            continue;
        const QString refusal = box->commit();
        if (!refusal.isEmpty())
            throw TError(refusal, {}, TErrorKind::Input);
    }
}

// Moves each grid to its first row, staying in the current column if there is one. It goes through
// setCurrentCell, so the keyboard focus does not jump into a grid.
void TConfigPages::toFirstRows()
{
    for (QTableView *view : {grFuel, grTank, grPump}) {
        // An empty grid has no first row to go to.
        if (view->model()->rowCount() == 0)
            continue;
        const int column = view->currentIndex().isValid() ? view->currentIndex().column()
                                                          : view->property("firstEditable").toInt();
        setCurrentCell(view, view->model()->index(0, column));
    }
}

// The order matters: StoreValues reads models and boxes, not open editors, so pending text must be
// committed first. A refused edit throws before config is touched; a range error from StoreValues
// comes after the reset, so on that throw config may be only partly filled.
void TConfigPages::StoreEditor(TTerminalConfig &config)
{
    commitPendingEdits();
    StoreValues(config);
    toFirstRows();
}

// Tells whether typed text is waiting that has not reached its model or box, without committing
// it. Text typed and then changed back to the cell's value does not count.
bool TConfigPages::HasTypedEdit() const
{
    for (QTableView *view : {grFuel, grTank, grPump}) {
        const QModelIndex current = view->currentIndex();
        // A choice cell's combo box writes a pick at once: only a text editor holds typing.
        const auto *edit = current.isValid() ? qobject_cast<QLineEdit *>(view->indexWidget(current)) : nullptr;
        if (edit && edit->text() != current.data(Qt::EditRole).toString())
            return true;
    }
    for (const TNumberBox *box : {eWWWPort, eWWWSyncTime, eHostTimeout, eHostAdr, ePrinterTimeout, ePrinterAdr}) {
        if (box->hasTypedText())
            return true;
    }
    return false;
}

// Writes the committed values into config and changes nothing on the pages. Text still in an open
// editor is not included; StoreEditor is the call that commits it first.
void TConfigPages::StoreValues(TTerminalConfig &config) const
{
    // Resetting first gives a known value to every field whose box is empty, since the store
    // helpers then keep what they find.
    ResetConfig(config);

    StrToField(eAzsInfoOrg->text(), config.azsinfo.organization, 39);
    StrToField(eAzsInfoAzs->text(), config.azsinfo.name, 19);
    StrToField(eAzsInfoAddress->text(), config.azsinfo.address, 39);
    dsFuel->StoreRecords(config.fuels);
    dsTank->StoreRecords(config.tanks);
    dsPump->StoreRecords(config.pumps);

    TModemRec &m = config.modem;
    m.active = storeChoice(eModemActive, m.active);
    m.port = storeChoice(eModemPort, m.port);
    StrToField(eModemAPN->text(), m.apn, 31);
    StrToField(eModemAdminTel->text(), m.admin_tel, 15);
    StrToField(eModemCusd->text(), m.cusd, 9);

    TPrinterRec &p = config.printer;
    p.active = storeChoice(ePrinterActive, p.active);
    p.port = storeChoice(ePrinterPort, p.port);
    p.baudrate = storeChoice(cbPrinterBr, p.baudrate);
    p.parity = storeChoice(cbPrinterParity, p.parity);
    p.stopbits = storeChoice(cbPrinterStopBits, p.stopbits);
    // Number fields can stop the store by throwing, whereas choice fields cannot.
    p.timeout = storeNumber(ePrinterTimeout, p.timeout);
    p.adr = storeNumber(ePrinterAdr, p.adr);
    p.cut_type = storeChoice(ePrinterCutType, p.cut_type);
    p.copy_doc = storeChoice(ePrinterCopyDoc, p.copy_doc);

    TWwwRec &w = config.www;
    w.active = storeChoice(eWwwActive, w.active);
    StrToField(eWWWServer->text(), w.server, 31);
    w.port = storeNumber(eWWWPort, w.port);
    w.sync_time = storeNumber(eWWWSyncTime, w.sync_time);

    THostRec &h = config.host;
    h.active = storeChoice(eHostActive, h.active);
    h.port = storeChoice(eHostPort, h.port);
    h.baudrate = storeChoice(cbHostBr, h.baudrate);
    h.parity = storeChoice(cbHostParity, h.parity);
    h.stopbits = storeChoice(cbHostStopBits, h.stopbits);
    h.timeout = storeNumber(eHostTimeout, h.timeout);
    h.adr = storeNumber(eHostAdr, h.adr);

    StrToField(eUsersAdmin->text(), config.users.admin_psw, 9);
    StrToField(eUsersOper->text(), config.users.oper_psw, 9);
}

// Offers the active fuels as choices for a tank. The key is the fuel's slot and the item its text,
// so a tank refers to a slot and not to a row. If slots equal rows and the second of three fuels
// is inactive, the keys are 0 and 2.
void TConfigPages::tsTankShow()
{
    TPickList fuels;
    for (int row = 0; row < dsFuel->rowCount(); ++row) {
        if (dsFuel->intAt(row, TFuelModel::Active) == 0)
            continue;
        fuels.keys << QString::number(dsFuel->slotIndex(row));
        fuels.items << dsFuel->textAt(row);
    }
    // List, widths, editor, in that order: the widths are measured from the new list, and the
    // editor is reopened last to show both.
    dsTank->setChoiceList(TTankModel::FuelIdx, fuels);
    fitColumns(grTank);
    reopenEditor(grTank);
}

void TConfigPages::tsConfigPumpShow()
{
    // The first choice, shown as a dash, stores -1 and stays available even when no tank is
    // active.
    TPickList tanks{{QStringLiteral("-1")}, {QStringLiteral("-")}};
    for (int row = 0; row < dsTank->rowCount(); ++row) {
        if (dsTank->intAt(row, TTankModel::Active) == 0)
            continue;
        // The tank holds a fuel slot, which has to be turned into a row before its text can be
        // read. A slot without a row gives a negative number and leaves the brackets empty.
        const int fuelRow = dsFuel->rowOfSlot(dsTank->intAt(row, TTankModel::FuelIdx));
        tanks.keys << QString::number(dsTank->slotIndex(row));
        // The user sees the row counted from 1, while the slot is stored: the third row with slot
        // 2 reads "3 [fuel]" under key 2.
        tanks.items << QStringLiteral("%1 [%2]").arg(row + 1).arg(fuelRow >= 0 ? dsFuel->textAt(fuelRow) : QString());
    }
    // The columns from P1 to P5 share one list. The loop relies on their numbers being
    // consecutive.
    for (int c = TPumpModel::P1; c <= TPumpModel::P5; ++c)
        dsPump->setChoiceList(c, tanks);
    fitColumns(grPump);
    reopenEditor(grPump);
}

// Takes a slot index, like the one tableButtonClicked sends, and not a row. A slot with no row in
// the grid gives 0.
int TConfigPages::TankHMax(int idx) const
{
    const int row = dsTank->rowOfSlot(idx);
    return row >= 0 ? dsTank->intAt(row, TTankModel::HMax) : 0;
}

// There is no default branch, so a compiler can warn when TPage gains a value that has no page
// here.
QWidget *TConfigPages::Page(TPage page) const
{
    switch (page) {
    case TPage::Station: return tsAzsInfo;
    case TPage::Fuels: return tsFuel;
    case TPage::Tanks: return tsTank;
    case TPage::Pumps: return tsConfigPump;
    case TPage::Modem: return tsModem;
    case TPage::Printer: return tsPrinter;
    case TPage::Www: return tsWWW;
    case TPage::Host: return tsHost;
    case TPage::Users: return tsUsers;
    }
    return nullptr;
}

// Puts the focus on the cell or control of a field and reports whether it was found. It does not
// bring the page to the front; Page gives the widget for that. On grid pages the reference's Row
// is a slot, on the others it is not used.
bool TConfigPages::FocusField(const TFieldRef &where)
{
    const struct {
        TPage page;
        QTableView *grid;
    } grids[] = {{TPage::Fuels, grFuel}, {TPage::Tanks, grTank}, {TPage::Pumps, grPump}};
    for (const auto &g : grids) {
        if (g.page != where.Page)
            continue;
        auto *model = static_cast<TGridModel *>(g.grid->model());
        const int row = model->rowOfSlot(where.Row);
        for (int c = 0; c < model->columnCount(); ++c) {
            // A slot without a row matches no column, so the loop runs out and the result is
            // false.
            if (row < 0 || where.Field != QLatin1String(model->column(c).field))
                continue;
            const QModelIndex cell = model->index(row, c);
            // The grid takes the focus before the cell becomes current, so an editor opened on it
            // may have the focus. That is why setCurrentCell, which hands the focus back, is not
            // used here.
            g.grid->setFocus(Qt::OtherFocusReason);
            g.grid->setCurrentIndex(cell);
            g.grid->scrollTo(cell);
            return true;
        }
        // A field missing from its grid ends the search; grid pages have no entries among the form
        // controls.
        return false;
    }
    if (QWidget *control = Control(where.Page, where.Field)) {
        control->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

// Finds a form control by page and field key together, because keys such as "active" and "port"
// occur on several pages. Null if there is none, as for all grid fields.
QWidget *TConfigPages::Control(TPage page, QStringView field) const
{
    for (const TControl &c : m_controls)
        if (c.page == page && field == QLatin1String(c.field))
            return c.widget;
    return nullptr;
}

namespace {

// A value as the mark's tool tip gives it: a text in «», a number with its unit.
QString wasText(const TFieldInfo &field, const QString &old)
{
    // An empty text appears as «», while an empty number gets a word, because a unit after nothing
    // would not be readable.
    if (field.Kind == TFieldKind::Text)
        return QStringLiteral("«%1»").arg(old);
    return old.isEmpty() ? QStringLiteral("пусто") : WithUnit(field, old);
}

void markControl(QWidget *control, const QString &toolTip, const std::optional<QString> &was)
{
    // The last mark is kept in two properties of the control. If both agree there is nothing to
    // do, which spares a repaint and a new font and palette at each call. The flag is compared
    // separately because an empty old text would look the same as no mark.
    if (control->property("changed").toBool() == bool(was) && control->property("was").toString() == was.value_or(QString()))
        return;
    control->setProperty("changed", bool(was));
    control->setProperty("was", was.value_or(QString()));
    if (was) {
        // Only the weight is set on this font, so family and size are still inherited from the
        // parent.
        QFont bold;
        bold.setBold(true);
        control->setFont(bold);
        QPalette tint;
        tint.setColor(QPalette::Base, ChangedTint());
        tint.setColor(QPalette::Button, ChangedTint());
        control->setPalette(tint);
        control->setToolTip(toolTip + QStringLiteral("\nИзменено: было %1").arg(*was));
    } else {
        // A default font and palette carry no settings of their own, so the control returns to the
        // inherited look.
        control->setFont(QFont());
        control->setPalette(QPalette());
        control->setToolTip(toolTip);
    }
}

} // namespace

// Marks exactly the fields in the list and clears the mark on the rest, so an empty list removes
// all marks. The differences are first gathered by field key, then each cell and control looks up
// its own.
void TConfigPages::ShowChanges(const QList<TDifference> &differences)
{
    QHash<QString, QString> was; // by field key
    for (const TDifference &d : differences) {
        const TFieldInfo *field = FindField(d.Ref.Page, d.Ref.Field);
        // Tables have no single old value to show. Differences in the bytes after a text are left
        // out as well, since the box shows only the text and would look unchanged.
        if (field && field->Kind != TFieldKind::Table && !d.Column.endsWith(QStringLiteral("(байты после текста)")))
            was.insert(FieldKey(d.Ref), wasText(*field, d.Old));
    }
    const std::pair<TGridModel *, TPage> grids[] = {
        {dsFuel, TPage::Fuels}, {dsTank, TPage::Tanks}, {dsPump, TPage::Pumps}};
    for (const auto &[model, page] : grids) {
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int c = 0; c < model->columnCount(); ++c) {
                const TFieldInfo *field = model->fieldInfo(c);
                if (!field || field->Kind == TFieldKind::Table)
                    continue;
                // Built from the slot, as the differences refer to slots; a row number would mark
                // the wrong line wherever the two differ.
                const QString key = FieldKey({page, model->slotIndex(row), QLatin1String(field->Field)});
                const auto it = was.constFind(key);
                // Called for unchanged cells too: passing no value is what removes an earlier
                // mark.
                model->setChanged(row, c, it == was.constEnd() ? std::nullopt : std::optional<QString>(*it));
            }
        }
    }
    for (const TControl &c : m_controls) {
        // Form pages hold a single record, so -1 takes the place of the slot in the key.
        const auto it = was.constFind(FieldKey({c.page, -1, QLatin1String(c.field)}));
        markControl(c.widget, c.toolTip, it == was.constEnd() ? std::nullopt : std::optional<QString>(*it));
    }
}
