/*
 * Drives the configuration pages through their widgets and checks that what they show, accept and
 * store agrees with the configuration record. A typical test loads the sample station with
 * ShowConfig, acts by mouse and keyboard through the User helpers, lets StoreEditor write into a
 * second record and compares the two. Whole records are compared as image bytes, after Normalized
 * has removed differences that do not belong to any text. Input reaches a control only in an
 * active window with its page in front, so init waits for activation and openEditor and clickBox
 * switch the page first. A function ending in _data supplies the rows for the test of the same
 * name.
 */
#include "ConfigPages.h"
#include "GridDelegates.h"
#include "common/SampleStation.h"
#include "TwoRowHeader.h"
#include "common/UserInput.h"
#include "config/Error.h"
#include "config/FieldKeys.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// The image with every string field rewritten from its text, so that two
// configurations compare by their strings' text and not the bytes after it.
QByteArray Normalized(TTerminalConfig c)
{
    // The text must be read before the bytes are cleared. One byte more than the capacity is
    // zeroed because the length byte stands in front of the text. For the fuel in Extremes with
    // length byte 200 this reads nine characters and writes them back as a regular string, so it
    // compares equal to what the editor stores.
    const auto norm = [](uint8_t *field, int capacity) {
        const QString text = FieldToStr(field, capacity);
        std::memset(field, 0, size_t(capacity) + 1);
        StrToField(text, field, capacity);
    };
    norm(c.azsinfo.organization, 39);
    norm(c.azsinfo.name, 19);
    norm(c.azsinfo.address, 39);
    for (auto &f : c.fuels)
        norm(f.name, 9);
    norm(c.modem.apn, 31);
    norm(c.modem.cusd, 9);
    norm(c.modem.admin_tel, 15);
    norm(c.www.server, 31);
    norm(c.users.admin_psw, 9);
    norm(c.users.oper_psw, 9);
    return ConfigToImage(c);
}

// Fails with the first differing image offset.
void CompareImages(const QByteArray &actual, const QByteArray &expected)
{
    // The size is checked first because the loop indexes both arrays by the length of the first. A
    // failed check returns from this helper only: the test is marked as failed, but the caller
    // goes on with its next statement.
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            QFAIL(qPrintable(QStringLiteral("image byte %1: %2, expected %3")
                                 .arg(i).arg(uint8_t(actual[i])).arg(uint8_t(expected[i]))));
}

// Runs action and answers the first message box it opens; returns the box's text.
QString CatchMessageBox(const std::function<void()> &action)
{
    // A modal box runs its own event loop inside action, so nothing after the call would run until
    // the box closes. The timer keeps firing in that nested loop and closes the box from there. An
    // empty result means that no box came, which several tests check for.
    QString text;
    QPointer<QWidget> under;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // If action leads to more than one box, each is closed but the first text is the one
            // returned.
            if (text.isEmpty())
                text = box->text();
            // The window under the box is noted before done, while the box is certainly still
            // there. The QPointer turns null if that window is destroyed before the end.
            under = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            box->done(QMessageBox::Ok);
        }
    });
    poll.start();
    action();
    // The timer is still running here, so a box opened a moment late by a queued event is also met
    // and closed.
    QTest::qWait(30);
    // The next key strokes of a test need an active window, and closing a box does not give the
    // activation back on every platform at once.
    User::reactivate(under);
    return text;
}

// Configurations that ShowConfig then StoreEditor must reproduce.
TTerminalConfig Extremes()
{
    // Starts from the sample and puts border values and values outside the pick lists into
    // otherwise unused slots, so one round trip covers ordinary and odd records together.
    TTerminalConfig c = SampleStation();
    // The active flag is 2 on purpose: a check box that stored plain 0 or 1 would change it, and
    // the round trip has to keep the byte. 65535 is the largest 16-bit code.
    c.fuels[9] = TFuelRec{2, 65535, {}};
    StrToField(QStringLiteral("123456789"), c.fuels[9].name, 9);
    c.fuels[8].name[0] = 200; // a length byte beyond the capacity reads as nine characters
    std::memset(c.fuels[8].name + 1, 'x', 9);
    // These values sit on the borders of the signed and unsigned 8-bit and 16-bit types. A step
    // that mixed up the sign would turn 255 into -1 or -128 into 128 and show as a differing byte.
    c.tanks[15] = TTankRec{1, -128, 255, 255, 255, -32768, 32767, -1};
    c.tanks[14] = TTankRec{0, 127, 0, 0, 0, 32767, -32768, 0};
    c.pumps[7] = TPumpRec{7, 200, 9, 255, 15, -128, 127, 100, 16};
    // Zeroing the record first also empties the sample's request code and phone number, so empty
    // strings go through the round trip too.
    c.modem = TModemRec{};
    c.modem.active = 2;
    c.modem.port = 200;
    StrToField(QStringLiteral("apn.with.thirty-one.characters."), c.modem.apn, 31);
    // The rate -1 here and 2147483647 for the host are in no list, so the choice boxes have to
    // carry them as unknown values.
    c.printer = TPrinterRec{5, 255, 7, -1, 9, 3, 65535, 4, 9};
    c.www.port = 65535;
    c.www.sync_time = 0;
    c.host = THostRec{9, 255, 0, 2147483647, 255, 255, 0};
    // Nine characters fill the field exactly. In code page 1251 a Cyrillic letter takes one byte,
    // so the text fits although its UTF-8 form is longer.
    StrToField(QStringLiteral("секрет-12"), c.users.admin_psw, 9);
    return c;
}

} // namespace

// The fixture is rebuilt for every test function and every data row, so no edit leaks from one
// case into the next. The private slots are what Qt Test runs, which is why the helpers stand
// outside that section.
class TestPages : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pagesInOrder_data();
    void pagesInOrder();
    void accessibleNames_data();
    void accessibleNames();
    void rowsAfterShowConfig();
    void showThenStoreReproduces_data();
    void showThenStoreReproduces();
    void choiceBoxKeepsUnknownValue();
    void tickedFuelListedOnTankPage();
    void nozzleListsHoldActiveTanks();
    void nozzleDashStores255();
    void numberBoxRounds_data();
    void numberBoxRounds();
    void unitsAndRangesFromTheFieldTable_data();
    void unitsAndRangesFromTheFieldTable();
    void outOfRangeRefused_data();
    void outOfRangeRefused();
    void nonIntegerRefused_data();
    void nonIntegerRefused();
    void pendingInvalidEditStopsStore();
    void rangeCheckError();
    void clearThenStoreGivesDefaults();
    void textBoxesTakeTheirCapacity_data();
    void textBoxesTakeTheirCapacity();
    void fuelNameCellTakesNine();
    void refusedCellKeepsItsText();
    void passwordsMasked_data();
    void passwordsMasked();
    void headerTitles_data();
    void headerTitles();
    void tableButtonEmitsIdx_data();
    void tableButtonEmitsIdx();
    void tankHMaxReflectsEdit();
    void arrowsMoveBetweenCells();

private:
    QTableView *grid(const QString &name) const { return m_pc->findChild<QTableView *>(name); }
    // Opens the editor of a cell as a user does (its page shown, a click on
    // the cell, F2 where the click alone does not open it) and returns it;
    // the editor then has the keyboard focus.
    QWidget *openEditor(QTableView *view, int row, int column);
    // A click into a box of a page (its page shown first).
    void clickBox(QWidget *box);
    void showPage(int index);

    // Owns the page widgets and, as the parent of m_pages, that object too; m_pages is therefore a
    // plain pointer that must not be deleted by hand.
    std::unique_ptr<QStackedWidget> m_pc;
    TConfigPages *m_pages = nullptr;
    // These watch the grid models during the whole test and report a failure when a model breaks
    // the rules of QAbstractItemModel, for instance by changing its rows without announcing it.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

// Gives each test a new, cleared set of pages in an active window. The model testers are attached
// before ClearEditor, so the clearing and every later fill run under their checks.
void TestPages::init()
{
    m_pc = std::make_unique<QStackedWidget>();
    m_pages = new TConfigPages(m_pc.get(), m_pc.get());
    for (QAbstractItemModel *model : std::initializer_list<QAbstractItemModel *>{m_pages->dsFuel, m_pages->dsTank,
                                                                                m_pages->dsPump})
        m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest));
    m_pages->ClearEditor();
    m_pc->resize(900, 600);
    m_pc->show();
    QApplication::setActiveWindow(m_pc.get());
    // Focus and key events depend on an active window, so the test stops here if activation fails
    // instead of failing later in a less obvious place.
    QVERIFY(QTest::qWaitForWindowActive(m_pc.get()));
}

// The order is the reverse of init: the testers refer to the models, so they go before the stack
// that takes the pages down with it. m_pages is then dangling and is set to null.
void TestPages::cleanup()
{
    m_testers.clear();
    m_pc.reset();
    m_pages = nullptr;
}

// The events are processed so that the page is shown and laid out before a caller uses cell
// positions or clicks into it.
void TestPages::showPage(int index)
{
    m_pc->setCurrentIndex(index);
    QCoreApplication::processEvents();
}

// Finds the page as the grid's parent, so a grid must be a direct child of its page; inside a
// further container indexOf would give -1. The result is null if no editor opened, and callers
// that go on to use it check that.
QWidget *TestPages::openEditor(QTableView *view, int row, int column)
{
    showPage(m_pc->indexOf(view->parentWidget()));
    QWidget *editor = User::editCell(view, row, column);
    // Focus on a child of the editor counts as well. This is a warning and not a QVERIFY, because
    // that macro returns without a value and cannot be used in a function that returns a pointer.
    if (editor && User::focus() != editor && !editor->isAncestorOf(User::focus()))
        qWarning("the cell's editor does not have the focus");
    return editor;
}

// As in openEditor, the box's parent has to be the page itself.
void TestPages::clickBox(QWidget *box)
{
    showPage(m_pc->indexOf(box->parentWidget()));
    User::click(box);
}

// Other tests rely on this order, since they call showPage with plain numbers: 0 for the fuels, 1
// for the tanks and 2 for the dispensers.
void TestPages::pagesInOrder_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    const char *pages[][2] = {{"tsFuel", "Виды топлива"}, {"tsTank", "Резервуары"}, {"tsConfigPump", "ТРК"},
                              {"tsModem", "Модем"},       {"tsWWW", "WWW"},          {"tsHost", "Хост"},
                              {"tsUsers", "Пользователи"}, {"tsAzsInfo", "Регистрационная информация"},
                              {"tsPrinter", "Принтер"}};
    for (int i = 0; i < 9; ++i)
        QTest::newRow(pages[i][0]) << i << pages[i][0] << QString::fromUtf8(pages[i][1]);
}

void TestPages::pagesInOrder()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QCOMPARE(m_pc->count(), 9);
    QCOMPARE(m_pc->widget(index)->objectName(), name);
    QCOMPARE(m_pc->widget(index)->windowTitle(), caption);
}

void TestPages::accessibleNames_data()
{
    // A form's control is announced by the text of its label, colon included, while a grid has no
    // label and is announced by its object name.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("organization") << "eAzsInfoOrg" << "Организация:";
    QTest::newRow("modem port") << "eModemPort" << "Порт:";
    QTest::newRow("admin tel") << "eModemAdminTel" << "Админ. тел:";
    QTest::newRow("sync time") << "eWWWSyncTime" << "Период обмена:";
    QTest::newRow("host stop bits") << "cbHostStopBits" << "Стоп-бит:";
    QTest::newRow("operator") << "eUsersOper" << "Оператор:";
    QTest::newRow("copy") << "ePrinterCopyDoc" << "Копия чека:";
    QTest::newRow("fuel grid") << "grFuel" << "grFuel";
    QTest::newRow("tank grid") << "grTank" << "grTank";
    QTest::newRow("pump grid") << "grPump" << "grPump";
}

void TestPages::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    auto *widget = m_pc->findChild<QWidget *>(control);
    QVERIFY(widget);
    // Qt keeps this interface in its own cache, so the test must not delete it.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

// The grids show every slot of the record, used or not, so the row counts are the record's array
// sizes and not the number of active entries.
void TestPages::rowsAfterShowConfig()
{
    m_pages->ShowConfig(SampleStation());
    const std::pair<TGridModel *, int> tables[] = {{m_pages->dsFuel, 10}, {m_pages->dsTank, 16}, {m_pages->dsPump, 8}};
    for (auto [model, rows] : tables) {
        QCOMPARE(model->rowCount(), rows);
        for (int row = 0; row < rows; ++row) {
            // The first column counts from one and the slot from zero: row 9 of the fuels shows 10
            // and stands for slot 9.
            QCOMPARE(model->index(row, 0).data().toInt(), row + 1);
            QCOMPARE(model->slotIndex(row), row);
            QVERIFY(!(model->flags(model->index(row, 0)) & Qt::ItemIsEditable));
        }
    }
    for (int row = 0; row < 16; ++row) {
        const QModelIndex tbl = m_pages->dsTank->index(row, TTankModel::Tbl);
        // Until the window says more: a tank in use has its table not read yet, another needs none.
        const bool used = m_pages->dsTank->intAt(row, TTankModel::Active) != 0;
        QCOMPARE(tbl.data().toString(), used ? QStringLiteral("не прочитана") : QStringLiteral("не используется"));
        QVERIFY(!(tbl.flags() & Qt::ItemIsEditable));
    }
    m_pages->ClearEditor();
    // A row count is not negative, so a sum of zero proves that all three grids are empty.
    QCOMPARE(m_pages->dsFuel->rowCount() + m_pages->dsTank->rowCount() + m_pages->dsPump->rowCount(), 0);
}

void TestPages::showThenStoreReproduces_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("visitPages");
    // A case travels as image bytes because QByteArray is a type Qt Test already knows, whereas
    // the record would first have to be declared as a meta type.
    const auto image = [](const TTerminalConfig &c) { return ConfigToImage(c); };
    QTest::newRow("sample station") << image(SampleStation()) << false;
    QTest::newRow("sample station, pages visited") << image(SampleStation()) << true;
    QTest::newRow("extremes, pages visited") << image(Extremes()) << true;
    QTest::newRow("all zero") << image(EmptyConfig()) << true;
}

// Loading a configuration and storing it again without an edit must not change any field, even
// where the value is one the controls cannot name.
void TestPages::showThenStoreReproduces()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, visitPages);
    const TTerminalConfig config = ConfigFromImage(image);
    m_pages->ShowConfig(config);
    if (visitPages) {
        // Visiting matters because the pick lists are empty until their page is first shown. Once
        // they are filled, a value outside the list has its first chance to be replaced by a
        // listed one.
        for (int page = 0; page < 9; ++page)
            showPage(page);
        // Editors open on cells whose value no list knows: the gauge type 5,
        // a fuel not in use, a nozzle on a tank not in use.
        openEditor(m_pages->grTank, 5, TTankModel::AdapterType);
        openEditor(m_pages->grTank, 4, TTankModel::FuelIdx);
        // This editor is still open when StoreEditor runs, so a drop-down list that cannot show
        // its value must not write another one back.
        QVERIFY(openEditor(m_pages->grPump, 2, TPumpModel::P2));
    }
    // The target is filled with a byte pattern instead of zeros, so a field that StoreEditor
    // forgets keeps the pattern and shows up in the comparison, also in the all-zero case.
    TTerminalConfig stored = ConfigFromImage(QByteArray(ConfigImage::Size, '\x5a'));
    m_pages->StoreEditor(stored);
    CompareImages(Normalized(stored), Normalized(config));
}

// A choice box keeps its value apart from its list position. The sample's 4800 has no entry, so
// the position is -1 while the value is still there to be stored; picking an entry replaces both.
void TestPages::choiceBoxKeepsUnknownValue()
{
    m_pages->ShowConfig(SampleStation());
    TChoiceBox *box = m_pages->cbPrinterBr;
    QCOMPARE(box->value(), std::optional<qint64>(4800));
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(m_pages->eHostPort->currentText(), QStringLiteral("RS485-1"));
    // The user picks 115200 from the list: click, the rate's first digits, Enter.
    clickBox(box);
    User::type(QStringLiteral("115"));
    User::key(Qt::Key_Return);
    QCOMPARE(box->currentText(), QStringLiteral("115200"));
    QCOMPARE(box->value(), std::optional<qint64>(115200));
    QCOMPARE(m_pages->cbHostStopBits->currentText(), QStringLiteral("2")); // key 1
    clickBox(m_pages->cbHostStopBits);
    // Home moves to the first entry, which shows 1 and has key 0. The stored byte is the key and
    // not the number on the screen.
    User::key(Qt::Key_Home);
    User::key(Qt::Key_Return);
    QCOMPARE(m_pages->cbHostStopBits->currentText(), QStringLiteral("1"));
    // The target starts with the sample's 4800, so 115200 can only have come from the box.
    TTerminalConfig stored = SampleStation();
    m_pages->StoreEditor(stored);
    QCOMPARE(int32_t(stored.printer.baudrate), 115200);
    QCOMPARE(stored.host.stopbits, uint8_t(0));
    m_pages->ClearEditor();
    // An unknown value and no value both give position -1; only value() tells them apart, which is
    // why both are checked.
    QCOMPARE(box->value(), std::nullopt);
    QCOMPARE(box->currentIndex(), -1);
}

// The tank page offers just the fuels ticked on the fuel page, so a tick made there has to reach
// the tank page's list and the text of cells that already refer to that fuel.
void TestPages::tickedFuelListedOnTankPage()
{
    m_pages->ShowConfig(SampleStation());
    showPage(1);
    // The keys are zero-based fuel slots written as text. Slot 3 is filled in but not ticked, so
    // it is left out, and tank slot 4, which refers to it, shows an empty cell while keeping its
    // value.
    QVERIFY(!m_pages->dsTank->choiceList(TTankModel::FuelIdx).keys.contains(QStringLiteral("3")));
    QCOMPARE(m_pages->dsTank->index(4, TTankModel::FuelIdx).data().toString(), QString()); // fuel 3 unused
    showPage(0);
    User::clickCell(m_pages->grFuel, 3, TFuelModel::Active); // on the check box
    QCOMPARE(m_pages->dsFuel->intAt(3, TFuelModel::Active), 1);
    showPage(1);
    const TPickList list = m_pages->dsTank->choiceList(TTankModel::FuelIdx);
    QCOMPARE(list.keys, QStringList({"0", "1", "2", "3"}));
    QCOMPARE(list.items, QStringList({"А-92", "А-95", "ДТ", "Газ"}));
    QCOMPARE(m_pages->dsTank->index(4, TTankModel::FuelIdx).data().toString(), QStringLiteral("Газ"));
    // This tank has -1, which is not among the keys, so it stays blank after the tick as well.
    QCOMPARE(m_pages->dsTank->index(3, TTankModel::FuelIdx).data().toString(), QString()); // no fuel
    auto *combo = qobject_cast<QComboBox *>(openEditor(m_pages->grTank, 4, TTankModel::FuelIdx));
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), QStringLiteral("Газ"));
}

// The nozzle lists are built from the tanks in use and the names of their fuels, with one extra
// entry for no tank.
void TestPages::nozzleListsHoldActiveTanks()
{
    m_pages->ShowConfig(SampleStation());
    showPage(2);
    for (int c = TPumpModel::P1; c <= TPumpModel::P5; ++c) {
        const TPickList list = m_pages->dsPump->choiceList(c);
        QCOMPARE(list.keys, QStringList({"-1", "0", "1", "2", "3"}));
        // A key is the zero-based slot and its label counts from one, so key 0 reads 1 [А-92].
        // Tank 4 is in use without a fuel and has empty brackets; tanks 5 to 7 are not in use and
        // do not appear.
        QCOMPARE(list.items, QStringList({"-", "1 [А-92]", "2 [А-95]", "3 [ДТ]", "4 []"}));
    }
    QCOMPARE(m_pages->dsPump->index(0, TPumpModel::P3).data().toString(), QStringLiteral("3 [ДТ]"));
    QCOMPARE(m_pages->dsPump->index(0, TPumpModel::P4).data().toString(), QStringLiteral("-"));
    QCOMPARE(m_pages->dsPump->index(2, TPumpModel::P2).data().toString(), QString()); // tank 4 not in use
    // The display text is blank for a tank outside the list, but the edit role still gives the
    // stored slot, so nothing is lost when the record is written back.
    QCOMPARE(m_pages->dsPump->index(2, TPumpModel::P2).data(Qt::EditRole).toInt(), 4);
    // Before the page was first shown the lists were empty and the cells plain numbers.
    m_pages->ClearEditor();
    // A separate model is used because the lists of the one on the page are already filled.
    // Without a list the cell falls back to the bare slot number.
    TPumpModel fresh;
    QAbstractItemModelTester tester(&fresh, QAbstractItemModelTester::FailureReportingMode::QtTest);
    fresh.ShowRecords(SampleStation().pumps);
    QCOMPARE(fresh.index(2, TPumpModel::P2).data().toString(), QStringLiteral("4"));
}

// The entry "-" stands for -1, which as an unsigned byte in the image is 255. The drop-down list
// is still open when StoreEditor is called, so the pending choice has to be taken over by the
// store itself.
void TestPages::nozzleDashStores255()
{
    m_pages->ShowConfig(SampleStation());
    auto *combo = qobject_cast<QComboBox *>(openEditor(m_pages->grPump, 0, TPumpModel::P1));
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), QStringLiteral("1 [А-92]"));
    User::key(Qt::Key_Home); // the first item, "-"
    QCOMPARE(combo->currentText(), QStringLiteral("-"));
    TTerminalConfig stored = SampleStation();
    m_pages->StoreEditor(stored);
    // Four one-byte fields (active, type, port and address) come before the nozzles in a dispenser
    // record, so offset 4 is the first nozzle of the first dispenser. In the sample this byte is
    // 0.
    QCOMPARE(uint8_t(ConfigToImage(stored).at(ConfigImage::Pumps + 4)), uint8_t(255));
    QCOMPARE(m_pages->dsPump->index(0, TPumpModel::P1).data().toString(), QStringLiteral("-"));
}

// Halves go to the even neighbour: 12.5 gives 12, 13.5 gives 14 and 0.5 gives 0. A comma is taken
// as a decimal point.
void TestPages::numberBoxRounds_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("12.5 to even 12") << "eHostTimeout" << "12.5" << 12;
    QTest::newRow("13.5 to even 14") << "eHostTimeout" << "13.5" << 14;
    QTest::newRow("decimal comma") << "eHostTimeout" << "12,5" << 12;
    QTest::newRow("12.51 up") << "eHostTimeout" << "12.51" << 13;
    QTest::newRow("254.5 fits the address") << "eHostAdr" << "254.5" << 254;
    QTest::newRow("printer timeout") << "ePrinterTimeout" << "65535" << 65535;
    QTest::newRow("web port") << "eWWWPort" << "8080.49" << 8080;
    QTest::newRow("sync period 0.5") << "eWWWSyncTime" << "0.5" << 0;
}

void TestPages::numberBoxRounds()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(int, stored);
    m_pages->ShowConfig(SampleStation());
    auto *edit = m_pc->findChild<TNumberBox *>(box);
    QVERIFY(edit);
    clickBox(edit);
    User::retype(typed);
    // The empty string says that Enter opened no message box, so the fraction was accepted without
    // a question.
    QCOMPARE(CatchMessageBox([&] { User::key(Qt::Key_Return); }), QString());
    TTerminalConfig config = SampleStation();
    m_pages->StoreEditor(config);
    // All five values are collected and the row's box picks one. A box that is not listed here
    // would read as 0, so a new data row needs its own entry as well.
    const QHash<QString, int> fields{{"eHostTimeout", +config.host.timeout}, {"eHostAdr", config.host.adr},
                                     {"ePrinterTimeout", +config.printer.timeout}, {"eWWWPort", +config.www.port},
                                     {"eWWWSyncTime", +config.www.sync_time}};
    QCOMPARE(fields.value(box), stored);
}

void TestPages::unitsAndRangesFromTheFieldTable_data()
{
    QTest::addColumn<int>("page");
    for (int page = 0; page < PageCount; ++page)
        QTest::newRow(qPrintable(PageSection(TPage(page)))) << page;
}

// Every field of every page shows its unit and its range as the core's field
// table gives them: a form's box has its unit after it and its range, meaning
// and key in its tool tip (a number box takes the field's range); a grid's
// column has its unit in its title, its range and key in the title's and the
// cells' tool tips, and an integer column takes the field's range.
void TestPages::unitsAndRangesFromTheFieldTable()
{
    QFETCH(int, page);
    const TPage p = TPage(page);
    m_pages->ShowConfig(SampleStation());
    const QString section = PageSection(p);
    // The three grid pages get their view here. For a form page the result is null, and that
    // selects the second branch below.
    QTableView *view = p == TPage::Fuels ? m_pages->grFuel : p == TPage::Tanks ? m_pages->grTank
                     : p == TPage::Pumps ? m_pages->grPump : nullptr;
    showPage(m_pc->indexOf(m_pages->Page(p)));
    int units = 0;
    if (view) {
        auto *model = static_cast<TGridModel *>(view->model());
        auto *header = static_cast<TTwoRowHeader *>(view->horizontalHeader());
        QStringList seen;
        for (int c = 0; c < model->columnCount(); ++c) {
            const TFieldInfo *field = model->fieldInfo(c);
            if (!field) {
                // The row number is the only kind of column that may lack a field.
                QCOMPARE(model->column(c).kind, TGridModel::RowNumber);
                continue;
            }
            // The pointers are compared, so the model has to use the entry of the field table
            // itself and not a copy that could drift away from it.
            QCOMPARE(field, FindField(p, QString::fromLatin1(model->column(c).field)));
            seen << QString::fromLatin1(field->Field);
            QCOMPARE(model->headerData(c, Qt::Horizontal, TGridModel::UnitRole).toString(), field->Unit);
            if (!field->Unit.isEmpty()) {
                ++units;
                QVERIFY2(header->shownTitle(c).endsWith(field->Unit), qPrintable(header->shownTitle(c)));
                // The title with its unit fits its column.
                for (const QString &line : header->shownTitle(c).split(u'\n'))
                    QVERIFY2(header->fontMetrics().horizontalAdvance(line) < header->sectionSize(c), qPrintable(line));
            }
            const QString columnTip = model->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString();
            QVERIFY2(columnTip.contains(QStringLiteral("Допустимо: ") + FieldRangeText(*field)), qPrintable(columnTip));
            QVERIFY2(columnTip.contains(QStringLiteral("Ключ: %1.N.%2").arg(section, QLatin1String(field->Key))),
                     qPrintable(columnTip));
            QVERIFY2(columnTip.startsWith(field->Meaning), qPrintable(columnTip));
            // The cell's tip puts the zero-based slot where the title's tip has N, so row index 2
            // must give .2. in the key.
            const QString cellTip = model->index(2, c).data(Qt::ToolTipRole).toString();
            QVERIFY2(cellTip.contains(QStringLiteral("Ключ: %1.2.%2").arg(section, QLatin1String(field->Key))),
                     qPrintable(cellTip));
            if (model->column(c).kind == TGridModel::Integer) {
                const auto range = FieldRange(*field);
                QVERIFY(range);
                QCOMPARE(qint64(model->column(c).min), range->Min);
                QCOMPARE(qint64(model->column(c).max), range->Max);
            }
        }
        QStringList fields;
        for (const TFieldInfo &f : PageFields(p))
            fields << QString::fromLatin1(f.Field);
        // Comparing whole lists proves that no field of the page is without a column, that none
        // appears twice and that the order is the table's.
        QCOMPARE(seen, fields);
    } else {
        for (const TFieldInfo &field : PageFields(p)) {
            QWidget *control = m_pages->Control(p, QString::fromLatin1(field.Field));
            QVERIFY2(control, field.Field);
            // The unit's label is found by name, the control's object name followed by Unit. For a
            // field without a unit no such label may exist.
            auto *unit = m_pc->findChild<QLabel *>(control->objectName() + QStringLiteral("Unit"));
            if (field.Unit.isEmpty()) {
                QVERIFY2(!unit, field.Field);
            } else {
                ++units;
                QVERIFY2(unit, field.Field);
                QCOMPARE(unit->text(), field.Unit);
                QVERIFY(unit->isVisible());
                // After the box, on its line, and whole.
                const QRect box(control->mapTo(m_pc.get(), QPoint()), control->size());
                const QRect label(unit->mapTo(m_pc.get(), QPoint()), unit->size());
                // Both rectangles are in the stack's coordinates. The label has to begin no
                // further left than the box's right edge, and their vertical ranges have to
                // overlap, which is what being on one line means here.
                QVERIFY(label.left() >= box.right());
                QVERIFY(label.top() < box.bottom() && label.bottom() > box.top());
                QVERIFY(unit->width() >= unit->fontMetrics().horizontalAdvance(field.Unit));
            }
            const QString tip = control->toolTip();
            QVERIFY2(tip.startsWith(field.Meaning), qPrintable(tip));
            QVERIFY2(tip.contains(QStringLiteral("Допустимо: ") + FieldRangeText(field)), qPrintable(tip));
            QVERIFY2(tip.contains(QStringLiteral("Ключ: %1.%2").arg(section, QLatin1String(field.Key))), qPrintable(tip));
            if (!field.Unit.isEmpty())
                QVERIFY2(tip.contains(QStringLiteral("Единица: ") + field.Unit), qPrintable(tip));
            if (auto *number = qobject_cast<TNumberBox *>(control)) {
                const auto range = FieldRange(field);
                QCOMPARE(number->minimum(), range->Min);
                QCOMPARE(number->maximum(), range->Max);
            }
        }
    }
    // The pages that count in a unit show it: levels, rates, the exchange period.
    const bool hasUnits = p == TPage::Tanks || p == TPage::Printer || p == TPage::Host || p == TPage::Www;
    // Without this check the test would also pass if the field table lost all its units, since the
    // loops only compare the pages with that table.
    QCOMPARE(units > 0, hasUnits);
}

// A grid row names its cell; for a number box the row and the column are -1 and are not used. The
// leaving key varies between Tab and Enter because both have to refuse the value.
void TestPages::outOfRangeRefused_data()
{
    QTest::addColumn<QString>("control"); // a number box, or a grid
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("leave"); // the key that leaves the field
    QTest::addColumn<QString>("message");
    const int tab = Qt::Key_Tab, enter = Qt::Key_Return;
    QTest::newRow("host address 300") << "eHostAdr" << -1 << -1 << "300" << tab
                                      << "Значение 300 вне диапазона поля «Адрес»: допустимо 0–255";
    // The range applies to the rounded number: 255.5 goes to the even 256 and is refused, while
    // 254.5 becomes 254 and is accepted in numberBoxRounds. The notice quotes the text as typed.
    QTest::newRow("printer address rounds to 256") << "ePrinterAdr" << -1 << -1 << "255.5" << tab
                                                   << "Значение 255.5 вне диапазона поля «Адрес»: допустимо 0–255";
    QTest::newRow("web port 65536") << "eWWWPort" << -1 << -1 << "65536" << enter
                                    << "Значение 65536 вне диапазона поля «Порт»: допустимо 0–65535";
    QTest::newRow("sync period 99999999") << "eWWWSyncTime" << -1 << -1 << "99999999" << tab
                                          << "Значение 99999999 вне диапазона поля «Период обмена»: допустимо 0–65535";
    QTest::newRow("negative time-out") << "eHostTimeout" << -1 << -1 << "-1" << tab
                                       << "Значение -1 вне диапазона поля «Таймаут»: допустимо 0–65535";
    QTest::newRow("fuel code 65536") << "grFuel" << 1 << int(TFuelModel::Code) << "65536" << tab
                                     << "Значение 65536 вне диапазона поля «Код»: допустимо 0–65535";
    QTest::newRow("hmin -40000") << "grTank" << 0 << int(TTankModel::HMin) << "-40000" << tab
                                 << "Значение -40000 вне диапазона поля «Hmin»: допустимо -32768–32767";
    QTest::newRow("h0 32768") << "grTank" << 2 << int(TTankModel::AdapterH0) << "32768" << enter
                              << "Значение 32768 вне диапазона поля «H0»: допустимо -32768–32767";
    // This number does not fit in 32 bits, yet it has to be reported as out of range with its
    // digits intact and not as a wrapped value or as something that is no number.
    QTest::newRow("h0 beyond 32 bits") << "grTank" << 0 << int(TTankModel::AdapterH0) << "99999999999" << tab
                                       << "Значение 99999999999 вне диапазона поля «H0»: допустимо -32768–32767";
    QTest::newRow("gauge address 256") << "grTank" << 1 << int(TTankModel::AdapterAdr) << "256" << tab
                                       << "Значение 256 вне диапазона поля «Адрес»: допустимо 0–255";
    QTest::newRow("dispenser address -1") << "grPump" << 0 << int(TPumpModel::AdapterAdr) << "-1" << enter
                                          << "Значение -1 вне диапазона поля «Адрес»: допустимо 0–255";
}

// A number out of its field's range is refused in place: as it is typed a
// notice under the field names the range, and when the user leaves the field
// (Tab or Enter) it goes back to its value. No box asks anything, and the
// value is not taken.
void TestPages::outOfRangeRefused()
{
    QFETCH(QString, control);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(int, leave);
    QFETCH(QString, message);
    const TTerminalConfig config = SampleStation();
    m_pages->ShowConfig(config);
    QWidget *editor = nullptr;
    QTableView *view = grid(control);
    if (view) {
        editor = openEditor(view, row, column);
    } else {
        editor = m_pc->findChild<TNumberBox *>(control);
        clickBox(editor);
    }
    auto *edit = qobject_cast<QLineEdit *>(editor);
    QVERIFY(edit);
    QCOMPARE(User::focus(), editor);
    // For a grid this is the model's text and not the editor's, so it is the value that has to
    // survive the refusal.
    const QString before = view ? view->model()->index(row, column).data().toString() : edit->text();
    QToolTip::hideText();
    QString typedText;
    // The text is read inside the action, right after typing, before the waiting at the end of
    // CatchMessageBox could let anything change it.
    const QString boxText = CatchMessageBox([&] {
        User::retype(typed);
        typedText = edit->text();
    });
    QCOMPARE(boxText, QString());
    QCOMPARE(typedText, typed); // what was typed shows, for the user to see what is refused
    QTRY_VERIFY2(QToolTip::isVisible() && QToolTip::text() == message, qPrintable(QToolTip::text()));
    // The first notice is hidden so that the check after leaving the field sees a newly shown one
    // and not this one still standing.
    QToolTip::hideText();
    QCOMPARE(CatchMessageBox([&] { User::key(leave); }), QString());
    QVERIFY(!QApplication::activeModalWidget());
    if (view) {
        QCOMPARE(view->model()->index(row, column).data().toString(), before);
    } else {
        QCOMPARE(edit->text(), before);
        // A box put back to its value must not count as edited by the user either.
        QVERIFY(!edit->isModified());
    }
    QTRY_VERIFY2(QToolTip::isVisible() && QToolTip::text() == message, qPrintable(QToolTip::text()));
    QToolTip::hideText();
    // The target begins equal to the loaded record, so any difference afterwards was written by
    // StoreEditor from the refused edit.
    TTerminalConfig stored = config;
    m_pages->StoreEditor(stored);
    CompareImages(Normalized(stored), Normalized(config));
}

// Text that is no integer is handled differently from a number out of range: it opens a message
// box, and the message names the field by its record name, such as hmax, instead of its title. A
// fraction is refused here too, whereas number boxes round it.
void TestPages::nonIntegerRefused_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("fuel code") << "grFuel" << 0 << int(TFuelModel::Code) << "12a"
                               << "'12a' is not a valid integer value for field 'code'";
    QTest::newRow("tank hmax") << "grTank" << 3 << int(TTankModel::HMax) << "abc"
                               << "'abc' is not a valid integer value for field 'hmax'";
    QTest::newRow("dispenser address") << "grPump" << 1 << int(TPumpModel::AdapterAdr) << "1.5"
                                       << "'1.5' is not a valid integer value for field 'adapter_adr'";
    // A number beyond 32 bits is out of every range: refused in place (outOfRangeRefused).
}

void TestPages::nonIntegerRefused()
{
    QFETCH(QString, gridName);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    m_pages->ShowConfig(SampleStation());
    QTableView *view = grid(gridName);
    // Taken from the model before the editor opens, to prove later that the refused text did not
    // reach it.
    const QString before = view->model()->index(row, column).data().toString();
    auto *edit = qobject_cast<QLineEdit *>(openEditor(view, row, column));
    QVERIFY(edit);
    User::retype(typed);
    QCOMPARE(CatchMessageBox([&] { User::key(Qt::Key_Return); }), message);
    QCOMPARE(view->model()->index(row, column).data().toString(), before);
    // Calls the model directly, past the editor, to show that the model refuses the text on its
    // own and reports it by returning false.
    QVERIFY(!view->model()->setData(view->model()->index(row, column), typed));
}

// StoreEditor takes over an edit that is still open, and it does so before it writes anything:
// when the edit is invalid it throws, and the target record stays as it was.
void TestPages::pendingInvalidEditStopsStore()
{
    m_pages->ShowConfig(SampleStation());
    auto *edit = qobject_cast<QLineEdit *>(openEditor(m_pages->grTank, 1, TTankModel::HMin));
    QVERIFY(edit);
    User::retype(QStringLiteral("x1"));
    // The target differs widely from the shown sample, so even a partial store would change its
    // image.
    TTerminalConfig stored = Extremes();
    const QByteArray before = ConfigToImage(stored);
    try {
        m_pages->StoreEditor(stored);
        QFAIL("StoreEditor accepted an invalid pending edit");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("'x1' is not a valid integer value for field 'hmin'"));
    }
    QCOMPARE(ConfigToImage(stored), before);
    // The editor is still open with the focus after the refusal, so the new text goes into the
    // same cell. No Enter is pressed, and the store picks up -5 by itself.
    User::retype(QStringLiteral("-5"));
    m_pages->StoreEditor(stored);
    QCOMPARE(int16_t(stored.tanks[1].hmin), int16_t(-5));
}

void TestPages::rangeCheckError()
{
    m_pages->ShowConfig(SampleStation());
    // Setting the value from code does not go through the check of typed input, so a number this
    // large can reach StoreEditor, which has to stop it with an exception.
    m_pages->ePrinterTimeout->setValue(4294967296.0);
    TTerminalConfig stored = SampleStation();
    try {
        m_pages->StoreEditor(stored);
        QFAIL("StoreEditor accepted a time-out beyond 32 bits");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Range check error"));
    }
    // The fraction .4 is rounded off to 2147483647, which is 0x7FFFFFFF, and its low 16 bits are
    // 0xFFFF.
    m_pages->ePrinterTimeout->setValue(2147483647.4); // rounds into range: low 16 bits kept
    m_pages->StoreEditor(stored);
    QCOMPARE(uint16_t(stored.printer.timeout), uint16_t(0xFFFF));
}

// Storing from cleared editors has to give the same result as a reset record, not zeros and not
// leftovers from the configuration shown before.
void TestPages::clearThenStoreGivesDefaults()
{
    TTerminalConfig stored = SampleStation();
    m_pages->ShowConfig(stored);
    m_pages->ClearEditor();
    QCOMPARE(m_pages->eModemActive->currentIndex(), -1);
    QCOMPARE(m_pages->eHostTimeout->value(), std::nullopt);
    m_pages->StoreEditor(stored);

    // The expected record starts from the same sample as the target, so a byte that neither
    // ResetConfig nor StoreEditor touches is equal on both sides. The three station texts are
    // emptied separately because cleared boxes store empty strings.
    TTerminalConfig expected = SampleStation();
    ResetConfig(expected);
    StrToField({}, expected.azsinfo.organization, 39);
    StrToField({}, expected.azsinfo.name, 19);
    StrToField({}, expected.azsinfo.address, 39);
    CompareImages(Normalized(stored), Normalized(expected));
    QCOMPARE(int32_t(stored.printer.baudrate), 4800);
    // No fuel and no tank are -1. A 0 here would refer to the first fuel or the first tank.
    QCOMPARE(stored.tanks[0].fuel_idx, int8_t(-1));
    QCOMPARE(stored.pumps[7].P5, int8_t(-1));
}

// The field a text box fills, as stored.
QString StoredText(const TTerminalConfig &c, const QString &box)
{
    // The key is the box's object name. An unknown name gives an empty string, so a new row in the
    // capacity test needs an entry here too.
    const QHash<QString, QString> texts{
        {"eAzsInfoOrg", FieldToStr(c.azsinfo.organization, 39)}, {"eAzsInfoAzs", FieldToStr(c.azsinfo.name, 19)},
        {"eAzsInfoAddress", FieldToStr(c.azsinfo.address, 39)},  {"eModemAPN", FieldToStr(c.modem.apn, 31)},
        {"eModemCusd", FieldToStr(c.modem.cusd, 9)},             {"eModemAdminTel", FieldToStr(c.modem.admin_tel, 15)},
        {"eWWWServer", FieldToStr(c.www.server, 31)},            {"eUsersAdmin", FieldToStr(c.users.admin_psw, 9)},
        {"eUsersOper", FieldToStr(c.users.oper_psw, 9)}};
    return texts.value(box);
}

// The capacities count characters and have to match the numbers used for the same fields in
// StoredText and Normalized.
void TestPages::textBoxesTakeTheirCapacity_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("capacity");
    QTest::newRow("organization") << "eAzsInfoOrg" << 39;
    QTest::newRow("station") << "eAzsInfoAzs" << 19;
    QTest::newRow("address") << "eAzsInfoAddress" << 39;
    QTest::newRow("APN") << "eModemAPN" << 31;
    QTest::newRow("CUSD") << "eModemCusd" << 9;
    QTest::newRow("phone") << "eModemAdminTel" << 15;
    QTest::newRow("server") << "eWWWServer" << 31;
    QTest::newRow("administrator") << "eUsersAdmin" << 9;
    QTest::newRow("operator") << "eUsersOper" << 9;
}

// Typing stops at the field's capacity; a longer text pasted is cut where the
// user sees it, with a notice; a character code page 1251 lacks is refused
// as typed. What the box shows is what the controller gets.
void TestPages::textBoxesTakeTheirCapacity()
{
    QFETCH(QString, box);
    QFETCH(int, capacity);
    m_pages->ShowConfig(SampleStation());
    auto *edit = m_pc->findChild<QLineEdit *>(box);
    QVERIFY(edit);
    clickBox(edit);
    User::key(Qt::Key_A, Qt::ControlModifier);
    User::key(Qt::Key_Delete);
    // Cyrillic letters alternate with digits, so a limit that counted UTF-8 bytes would stop too
    // early. For capacity 9 the box has to hold Ж1Ж1Ж1Ж1Ж.
    const QString typed = QStringLiteral("Ж1").repeated(capacity); // twice the capacity
    User::type(typed);
    QCOMPARE(edit->text(), typed.left(capacity));
    User::type(QStringLiteral("Ω")); // not in code page 1251
    QCOMPARE(edit->text(), typed.left(capacity));
    TTerminalConfig stored = SampleStation();
    // The box still has the focus, so this also shows that the text is stored without leaving the
    // box first.
    m_pages->StoreEditor(stored);
    QCOMPARE(StoredText(stored, box), typed.left(capacity));

    QToolTip::hideText();
    User::key(Qt::Key_A, Qt::ControlModifier);
    User::paste(QStringLiteral("x").repeated(capacity) + QStringLiteral("tail"));
    QCOMPARE(edit->text(), QStringLiteral("x").repeated(capacity));
    // The notice is waited for because it may appear only after further events have been
    // processed. It names the capacity of this very field.
    QTRY_VERIFY2(QToolTip::isVisible() && QToolTip::text().contains(QStringLiteral("обрезан до %1 знаков").arg(capacity)),
                 qPrintable(QToolTip::text()));
    m_pages->StoreEditor(stored);
    QCOMPARE(StoredText(stored, box), QStringLiteral("x").repeated(capacity));

    QToolTip::hideText();
    User::key(Qt::Key_A, Qt::ControlModifier);
    // The whole text is selected before the paste. If only the arrow were dropped, ok would remain
    // in the box, so the unchanged text proves that nothing was taken.
    User::paste(QStringLiteral("ok→"));
    QCOMPARE(edit->text(), QStringLiteral("x").repeated(capacity)); // the paste is refused whole
    QTRY_VERIFY2(QToolTip::isVisible() && QToolTip::text().contains(QStringLiteral("«→»")),
                 qPrintable(QToolTip::text()));
    QToolTip::hideText();
}

// The cell editor has the same limit as the form's boxes, both for typing and for pasting: the
// nine letters of the first word stay and the digits 12 do not get in.
void TestPages::fuelNameCellTakesNine()
{
    m_pages->ShowConfig(SampleStation());
    auto *edit = qobject_cast<QLineEdit *>(openEditor(m_pages->grFuel, 1, TFuelModel::Name));
    QVERIFY(edit);
    User::retype(QStringLiteral("Дизельное12")); // 11 characters
    QCOMPARE(edit->text(), QStringLiteral("Дизельное"));
    User::key(Qt::Key_Return);
    // The delegate commits a Return through the event queue, so the model may change a little
    // later than the key press.
    QTRY_COMPARE(m_pages->dsFuel->textAt(1), QStringLiteral("Дизельное"));
    TTerminalConfig stored = SampleStation();
    m_pages->StoreEditor(stored);
    QCOMPARE(FieldToStr(stored.fuels[1].name, 9), QStringLiteral("Дизельное"));

    edit = qobject_cast<QLineEdit *>(openEditor(m_pages->grFuel, 2, TFuelModel::Name));
    QVERIFY(edit);
    QToolTip::hideText();
    User::key(Qt::Key_A, Qt::ControlModifier);
    User::paste(QStringLiteral("Керосин ТС-1 авиационный"));
    // Seven letters, the space and one more letter make nine.
    QCOMPARE(edit->text(), QStringLiteral("Керосин Т"));
    QTRY_VERIFY2(QToolTip::isVisible() && QToolTip::text().contains(QStringLiteral("обрезан до 9 знаков")),
                 qPrintable(QToolTip::text()));
    QToolTip::hideText();
    // The model judges a text by itself as well, so ten characters are reported even when no
    // editor has cut them first.
    QCOMPARE(m_pages->dsFuel->entryError(m_pages->dsFuel->index(2, TFuelModel::Name), QStringLiteral("0123456789")),
             QStringLiteral("Текст «0123456789» длиннее 9 знаков поля «Наименование»"));
}

// A refused cell reports once and stays in editing with the typed text;
// correcting it then goes through.
void TestPages::refusedCellKeepsItsText()
{
    m_pages->ShowConfig(SampleStation());
    auto *edit = qobject_cast<QLineEdit *>(openEditor(m_pages->grFuel, 0, TFuelModel::Code));
    QVERIFY(edit);
    const QString before = m_pages->dsFuel->index(0, TFuelModel::Code).data().toString();
    User::retype(QStringLiteral("5x"));
    // The boxes are counted here instead of using CatchMessageBox, because the point is that
    // exactly one comes, and the same timer has to watch the second Return as well.
    int boxes = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++boxes;
            QWidget *under = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            box->done(QMessageBox::Ok);
            User::reactivate(under);
        }
    });
    poll.start();
    User::key(Qt::Key_Return);
    // Leaves time for a second box, which would come if the loss of focus to the first box made
    // the editor commit the same text again.
    QTest::qWait(100);
    QCOMPARE(boxes, 1);
    const QModelIndex cell = m_pages->dsFuel->index(0, TFuelModel::Code);
    QCOMPARE(m_pages->grFuel->currentIndex(), cell);
    // The editor is looked up afresh by its cell, since it need not be the same widget as before
    // the box and the old pointer may no longer be valid.
    auto *again = qobject_cast<QLineEdit *>(m_pages->grFuel->indexWidget(cell));
    QVERIFY(again);
    QCOMPARE(again->text(), QStringLiteral("5x"));
    // The focus comes back when the window is active again after the box, which a loaded machine delays.
    QTRY_COMPARE(User::focus(), static_cast<QWidget *>(again));
    QCOMPARE(cell.data().toString(), before);
    // Removing the last character turns 5x into 5, which works only if the refused text came back
    // with the cursor at its end and nothing selected.
    User::key(Qt::Key_Backspace); // the user corrects it
    User::key(Qt::Key_Return);
    QTest::qWait(50);
    QCOMPARE(boxes, 1);
    QCOMPARE(cell.data().toString(), QStringLiteral("5"));
}

void TestPages::passwordsMasked_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("administrator") << "eUsersAdmin";
    QTest::newRow("operator") << "eUsersOper";
}

void TestPages::passwordsMasked()
{
    QFETCH(QString, box);
    m_pages->ShowConfig(SampleStation());
    auto *edit = m_pc->findChild<QLineEdit *>(box);
    QVERIFY(edit);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // An empty box would pass the loop below without checking anything.
    QVERIFY(!edit->text().isEmpty());
    // The mask shows one sign per character, and none of the signs may occur in the password
    // itself.
    QCOMPARE(edit->displayText().size(), edit->text().size());
    for (QChar ch : edit->text())
        QVERIFY(!edit->displayText().contains(ch));
}

// The first and last columns give the inclusive range that the upper title covers. A column
// without an upper title covers only itself, so both are its own number. The width is in pixels.
void TestPages::headerTitles_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("width");
    QTest::newRow("fuel #") << "grFuel" << 0 << "" << "#" << 0 << 0 << 21;
    QTest::newRow("fuel active") << "grFuel" << 1 << "" << " " << 1 << 1 << 20;
    QTest::newRow("fuel code") << "grFuel" << 2 << "" << "Код" << 2 << 2 << 75;
    QTest::newRow("fuel name") << "grFuel" << 3 << "" << "Наименование" << 3 << 3 << 272;
    QTest::newRow("tank fuel") << "grTank" << 2 << "" << "Вид топлива" << 2 << 2 << 75;
    QTest::newRow("tank hmax") << "grTank" << 4 << "" << "Hmax" << 4 << 4 << 40;
    QTest::newRow("gauge type") << "grTank" << 5 << "Уровнемер" << "Тип" << 5 << 8 << 81;
    QTest::newRow("gauge port") << "grTank" << 6 << "Уровнемер" << "Порт" << 5 << 8 << 40;
    QTest::newRow("gauge H0") << "grTank" << 8 << "Уровнемер" << "H0" << 5 << 8 << 40;
    QTest::newRow("calibration") << "grTank" << 9 << "" << "Град. табл." << 9 << 9 << 80;
    QTest::newRow("controller type") << "grPump" << 2 << "Контроллер" << "Тип" << 2 << 4 << 81;
    QTest::newRow("controller address") << "grPump" << 4 << "Контроллер" << "Адрес" << 2 << 4 << 40;
    QTest::newRow("nozzle 1") << "grPump" << 5 << "Пистолет->Резервуар" << "1" << 5 << 9 << 64;
    QTest::newRow("nozzle 5") << "grPump" << 9 << "Пистолет->Резервуар" << "5" << 5 << 9 << 64;
}

void TestPages::headerTitles()
{
    QFETCH(QString, gridName);
    QFETCH(int, column);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, width);
    auto *header = qobject_cast<TTwoRowHeader *>(grid(gridName)->horizontalHeader());
    QVERIFY(header);
    QCOMPARE(header->upperTitle(column), upper);
    QCOMPARE(header->model()->headerData(column, Qt::Horizontal).toString(), lower);
    // For the gauge type, port and H0 this is the same pair, 5 and 8, so the title is shared
    // whichever of its columns is asked.
    QCOMPARE(header->upperSpan(column), std::make_pair(first, last));
    // The drawn width is the least: a column grows where its texts need more in the machine's font.
    QVERIFY2(header->sectionSize(column) >= width,
             qPrintable(QStringLiteral("%1 px, less than %2").arg(header->sectionSize(column)).arg(width)));
    // Both title rows have to fit, also above columns that have just one.
    QVERIFY(header->height() >= 2 * header->fontMetrics().height());
}

// The sixth tank is not in use and still has a working button; the last one checks that the slot
// is right after scrolling.
void TestPages::tableButtonEmitsIdx_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("first tank") << 0;
    QTest::newRow("sixth tank") << 5;
    QTest::newRow("last tank") << 15;
}

void TestPages::tableButtonEmitsIdx()
{
    QFETCH(int, row);
    m_pages->ShowConfig(SampleStation());
    showPage(1);
    QTableView *view = m_pages->grTank;
    QSignalSpy spy(m_pages, &TConfigPages::tableButtonClicked);
    const QModelIndex index = m_pages->dsTank->index(row, TTankModel::Tbl);
    // A row below the visible part has no usable position until it is scrolled into view, so the
    // rectangle is taken only after the scroll has been processed.
    view->scrollTo(index);
    QCoreApplication::processEvents();
    const QRect cell = view->visualRect(index);
    // The whole cell has to be visible, or one of the two clicks below could land outside the
    // viewport.
    QVERIFY(view->viewport()->rect().contains(cell));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(5, cell.height() / 2));
    QCOMPARE(spy.count(), 0); // the text part is not the button
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, TButtonDelegate::buttonRect(cell).center());
    QCOMPARE(spy.count(), 1);
    // The signal carries the zero-based slot, one less than the number shown in the row's first
    // column.
    QCOMPARE(spy.at(0).at(0).toInt(), row);
}

// TankHMax answers from the edited grid and not from the configuration that was loaded, so a
// caller sees the limit as it stands on the page before anything is stored.
void TestPages::tankHMaxReflectsEdit()
{
    const TTerminalConfig config = SampleStation();
    m_pages->ShowConfig(config);
    QCOMPARE(m_pages->TankHMax(2), 3200);
    auto *edit = qobject_cast<QLineEdit *>(openEditor(m_pages->grTank, 2, TTankModel::HMax));
    QVERIFY(edit);
    User::retype(QStringLiteral("2750"));
    User::key(Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits a Return through the event queue
    QCOMPARE(m_pages->TankHMax(2), 2750);
    // The record given to ShowConfig is not written to; only StoreEditor carries edits out of the
    // pages.
    QCOMPARE(int16_t(config.tanks[2].hmax), int16_t(3200));
    // An empty text is accepted for an integer cell, unlike abc, and then counts as 0.
    QVERIFY(m_pages->dsTank->setData(m_pages->dsTank->index(3, TTankModel::HMax), QString()));
    QCOMPARE(m_pages->TankHMax(3), 0);
    // The slots run from 0 to 15, so 16 is one past the end and gives 0 instead of a read beyond
    // the rows.
    QCOMPARE(m_pages->TankHMax(16), 0);
}

// Moving by arrow keys works only from the grid itself, so the editor has to be left first; the
// cell reached then opens its own editor without a further key.
void TestPages::arrowsMoveBetweenCells()
{
    m_pages->ShowConfig(SampleStation());
    QWidget *editor = openEditor(m_pages->grFuel, 0, TFuelModel::Code);
    QVERIFY(editor);
    // The open editor keeps Left and Right for its text; Escape leaves it, Right moves on.
    User::key(Qt::Key_Escape);
    QCOMPARE(User::focus(), static_cast<QWidget *>(m_pages->grFuel));
    User::key(Qt::Key_Right);
    QCOMPARE(m_pages->grFuel->currentIndex(), m_pages->dsFuel->index(0, TFuelModel::Name));
    // The fuel grid keeps an editor open on the current cell.
    auto *name = qobject_cast<QLineEdit *>(m_pages->grFuel->indexWidget(m_pages->grFuel->currentIndex()));
    QVERIFY(name);
    QCOMPARE(name->text(), QStringLiteral("А-92"));
    // The limit sits on the editor as a validator, so an editor opened by an arrow key has to
    // carry it just like one opened by a click.
    auto *limit = qobject_cast<const TTextLimit *>(name->validator());
    QVERIFY(limit);
    QCOMPARE(limit->capacity(), 9);
}

// Supplies a main that creates the QApplication the widgets need. The generated file is included
// below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestPages)
#include "tst_pages.moc"
