// Templates in «Парк станций»: «Проверить по шаблону…» with the template
// chosen in the file dialog by keys, over a library prepared in a temporary
// git repository: the table marks each station, the results' dialog lists
// exactly the stations that differ with their fields and the check's
// warnings, the summary counts them; the chosen stations or a group only;
// a template refused says its line and changes nothing. «Записать шаблон…»
// to emulated stations behind loopback ports, one of them silent: the
// preview, the question, the batches as the dialog's boxes set them, each
// station's result in the dialog and the table, the emulators' files and
// the library's revisions checked byte for byte and with `git`; «Стоп»
// while a station's write is held by its emulator's gate; «Вернуть
// ревизию…» from a station's context menu puts the emulator's file back.
#include "FileHistory.h"
#include "FleetWriteDialog.h"
#include "RevisionPickDialog.h"
#include "TemplateCheckDialog.h"
#include "common/FleetWindow.h"
#include "common/ModalCatcher.h"
#include "common/StationParts.h"
#include "library/Snapshot.h"

#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>

using namespace std::chrono_literals;

using namespace FleetWindow;

namespace {

const QByteArray TwoFields = "# the exchange moved; the host answers slower\n"
                             "host.timeout = 45\n"
                             "www.server = \"exchange.tarn.example\"\n";

// A station as the template wants it: the exchange on, the host's time-out 45.
TTerminalConfig complying(int n)
{
    using namespace StationParts;
    TTerminalConfig c = Station(QStringLiteral("ООО Тарн-Ойл"), QStringLiteral("АЗС №%1").arg(n));
    SetFuels(c, {{1, 92, "АИ-92"}, {1, 777, "ДТ"}});
    SetTanks(c, {{1, 0, 100, 3000, 2, 3, 4}, {1, 1, 100, 2500, 2, 3, 5}});
    SetPumps(c, {{1, 1, 3, 2, {0, 1, -1, -1, -1}}});
    c.www.active = 1;
    c.www.port = 80;
    c.www.sync_time = 15;
    StrToField(QStringLiteral("exchange.tarn.example"), c.www.server, 31);
    c.host.timeout = 45;
    return c;
}

// With TARN_FLEET_SCREENSHOTS naming a folder, the window as it is drawn
// now, saved there as NAME.png, to be looked at.
void shot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("TARN_FLEET_SCREENSHOTS");
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    window->window()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A tree item's columns, the empty ones at the end left off.
QStringList columns(const QTreeWidgetItem *item)
{
    QStringList out;
    for (int c = 0; c < item->columnCount(); ++c)
        out << item->text(c);
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Two numeric fields at their places in the controller's 898-byte image
// (tests/common/ImageLayout.h): host.timeout at 869, www.port at 793, both
// two bytes, the low one first.
const QByteArray TimeoutAndPort = "host.timeout = 47\nwww.port = 8081\n";

QByteArray withTimeoutAndPort(QByteArray image)
{
    image[869] = char(47);
    image[870] = char(0);
    image[793] = char(8081 & 0xFF);
    image[794] = char(8081 >> 8);
    return image;
}

// A station's row in the write's dialog: its columns.
QStringList writeRow(const TfmFleetWrite *dialog, const QString &label)
{
    for (int i = 0; i < dialog->twStations->topLevelItemCount(); ++i)
        if (dialog->twStations->topLevelItem(i)->text(0) == label)
            return columns(dialog->twStations->topLevelItem(i));
    return {};
}

// The lines under a station's row in the write's dialog.
QStringList writeLines(const TfmFleetWrite *dialog, const QString &label)
{
    QStringList out;
    for (int i = 0; i < dialog->twStations->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *top = dialog->twStations->topLevelItem(i);
        if (top->text(0) == label)
            for (int j = 0; j < top->childCount(); ++j)
                out << top->child(j)->text(0);
    }
    return out;
}

} // namespace

class TstFleetTemplate : public QObject, public TFleetWindowFixture {
    Q_OBJECT

    // Five stations of the roster, north azs1–3 and south azs4–5:
    //   azs1  complies
    //   azs2  host.timeout 30
    //   azs3  host.timeout 30, another exchange server, the exchange's port 0
    //   azs4  no revision
    //   azs5  a revision that is no configuration
    bool startWithFiveStations()
    {
        if (!startWithRoster({rosterStation("azs1", "АЗС 1", "tcp://127.0.0.1:4001", {"north"}),
                              rosterStation("azs2", "АЗС 2", "tcp://127.0.0.1:4002", {"north"}),
                              rosterStation("azs3", "АЗС 3", "tcp://127.0.0.1:4003", {"north"}),
                              rosterStation("azs4", "АЗС 4", "tcp://127.0.0.1:4004", {"south"}),
                              rosterStation("azs5", "АЗС 5", "tcp://127.0.0.1:4005", {"south"})}))
            return false;
        Library::TLibrary library(windowLibrary());
        const TTankTables none = LibraryStation::noTables();
        TTerminalConfig second = complying(2), third = complying(3);
        second.host.timeout = 30;
        third.host.timeout = 30;
        third.www.port = 0;
        StrToField(QStringLiteral("old.tarn.example"), third.www.server, 31);
        Library::TSnapshot broken = Library::MakeSnapshot(complying(5), none, {});
        broken.Cfg = "<html><body>not a configuration</body></html>";
        const QString summary = QStringLiteral("Чтение, COM3");
        return !library.Commit("azs1", Library::MakeSnapshot(complying(1), none, {}), summary, {}).isEmpty()
            && !library.Commit("azs2", Library::MakeSnapshot(second, none, {}), summary, {}).isEmpty()
            && !library.Commit("azs3", Library::MakeSnapshot(third, none, {}), summary, {}).isEmpty()
            && !library.Commit("azs5", broken, summary, {}).isEmpty();
    }

    QString templateFile(const QString &name, const QByteArray &text)
    {
        const QString file = tmp.filePath(QStringLiteral("templates/") + name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        return writeFile(file, text) ? file : QString();
    }

    // The folder the last file dialog opened in.
    QString m_dialogFolder;

    // A click on button; in the file dialog that opens, the file's path typed and Enter.
    void chooseTemplate(QPushButton *button, const QString &file)
    {
        int dialogs = 0;
        ModalCatcher user([&](QWidget *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                ++dialogs;
                m_dialogFolder = fd->directory().absolutePath();
                QTRY_VERIFY(User::focus() && fd->isAncestorOf(User::focus()));
                User::type(file);
                User::key(Qt::Key_Return);
                return;
            }
            d->close();
        });
        User::click(button);
        QCOMPARE(dialogs, 1);
    }

    static QString compliance(const TfmFleet *fleet, const QString &key)
    {
        return fleet->Model->ComplianceText(fleet->Model->RowOf(key));
    }

    // The results' stations, each with its lines.
    static QList<QPair<QString, QList<QStringList>>> results(const TfmTemplateCheck *check)
    {
        QList<QPair<QString, QList<QStringList>>> out;
        for (int i = 0; i < check->twStations->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *top = check->twStations->topLevelItem(i);
            QList<QStringList> lines;
            for (int j = 0; j < top->childCount(); ++j)
                lines << columns(top->child(j));
            out.append({top->text(0), lines});
        }
        return out;
    }

    // A click on button; the question box that opens answered by a click on
    // its button named answer. Returns what it asked.
    static QString answerQuestion(QPushButton *button, const QString &answer)
    {
        QString asked;
        ModalCatcher user([&](QWidget *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            if (!box) {
                d->close();
                return;
            }
            asked = box->text();
            shot(box, QStringLiteral("fwin-write-question"));
            for (QAbstractButton *b : box->buttons())
                if (b->text() == answer) {
                    User::click(b);
                    return;
                }
            box->close();
        });
        User::click(button);
        return asked;
    }

    // A number typed into a spin box focused by a click.
    static void setNumber(QSpinBox *box, int value)
    {
        User::click(box);
        QCOMPARE(User::focus(), box);
        User::key(Qt::Key_A, Qt::ControlModifier);
        User::type(QString::number(value));
        User::key(Qt::Key_Tab);
        QCOMPARE(box->value(), value);
    }

    // The write's dialog once its preview has ended.
    static TfmFleetWrite *previewed(TfmFleet *fleet, int stations)
    {
        if (!QTest::qWaitFor([fleet] { return fleet->WriteDialog && fleet->WriteDialog->isVisible(); }, 5000))
            return nullptr;
        TfmFleetWrite *dialog = fleet->WriteDialog;
        const QString done = QStringLiteral("Просмотр: %1 ").arg(stations);
        if (!QTest::qWaitFor([&] { return dialog->lblStatus->text().startsWith(done) && !dialog->Running(); }, 120000))
            return nullptr;
        QApplication::setActiveWindow(dialog);
        return QTest::qWaitForWindowActive(dialog) ? dialog : nullptr;
    }

    static bool writeEnded(TfmFleetWrite *dialog)
    {
        return QTest::qWaitFor(
            [dialog] { return dialog->lblStatus->text().startsWith(QStringLiteral("Запись ")) && !dialog->Running(); },
            120000);
    }

    // Three emulated stations azs1–azs3 behind loopback ports, the middle
    // one silent when asked; their controllers' files as they started.
    QList<QByteArray> m_before;
    bool startThreeStations(bool silentSecond)
    {
        const QString l1 = listening();
        const QString l2 = silentSecond ? listening({QStringLiteral("--silent-after"), QStringLiteral("0")}) : listening();
        const QString l3 = listening();
        if (l1.isEmpty() || l2.isEmpty() || l3.isEmpty())
            return false;
        m_before.clear();
        for (const auto &emu : m_stations)
            m_before << emu->file(QStringLiteral("config"));
        return startWithRoster({rosterStation("azs1", "АЗС 1", l1, {"north"}),
                                rosterStation("azs2", "АЗС 2", l2, {"north"}),
                                rosterStation("azs3", "АЗС 3", l3, {"north"})});
    }

private slots:
    void initTestCase()
    {
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        // A silent station is given up after this; the others answer at once.
        commandTimeout = 3000ms;
    }
    void cleanup() { m_stations.clear(); }

    // Every station shown: the table marks each, the results list exactly
    // azs2 and azs3 with their fields (azs3 with the warning the port 0
    // leaves under the template) and the failed revision with why; the
    // template's folder is remembered; the library is left as it was.
    void checkListsTheStationsThatDiffer()
    {
        QVERIFY(startWithFiveStations());
        const QString lib = windowLibrary();
        const int before = commits(lib);
        const QString file = templateFile(QStringLiteral("two.tmpl"), TwoFields);
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        QVERIFY(fleet->tvStations->isColumnHidden(TFleetTableModel::ColTemplate));
        QVERIFY(fleet->btnCheck->isEnabled());

        chooseTemplate(fleet->btnCheck, file);
        TfmTemplateCheck *check = fleet->CheckResults;
        QTRY_VERIFY(check->isVisible());
        QCOMPARE(check->windowTitle(), QStringLiteral("Проверка по шаблону"));
        QCOMPARE(check->lblTemplate->text(),
                 QStringLiteral("Шаблон %1, 2 поля: host.timeout, www.server").arg(QDir::toNativeSeparators(file)));
        const auto found = results(check);
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0].first, QStringLiteral("АЗС 2 (azs2): отличается, 1 поле"));
        QCOMPARE(found[0].second, (QList<QStringList>{{"Хост, Таймаут", "host.timeout", "30", "45"}}));
        QCOMPARE(found[1].first, QStringLiteral("АЗС 3 (azs3): отличается, 2 поля"));
        QCOMPARE(found[1].second.size(), 3);
        QCOMPARE(found[1].second[0], (QStringList{"Хост, Таймаут", "host.timeout", "30", "45"}));
        QCOMPARE(found[1].second[1],
                 (QStringList{"WWW, Сервер", "www.server", "old.tarn.example", "exchange.tarn.example"}));
        QVERIFY2(found[1].second[2].size() == 1
                     && found[1].second[2][0].startsWith(QStringLiteral("Проверка (предупреждение): WWW, Порт: ")),
                 qPrintable(found[1].second[2].join('|')));
        QCOMPARE(found[2].first, QStringLiteral("АЗС 5 (azs5): ревизия не прочитана"));
        QCOMPARE(found[2].second.size(), 1);
        QVERIFY2(found[2].second[0][0].startsWith(QStringLiteral("Не удалось прочитать новейшую ревизию станции azs5: "
                                                                 "В файле нет конфигурации")),
                 qPrintable(found[2].second[0][0]));
        QCOMPARE(check->lblSummary->text(), QStringLiteral("Итого 5 станций: соответствуют 1, отличаются 2, без ревизии 1, "
                                                           "ревизия не прочитана 1"));
        shot(check, QStringLiteral("fwin-check-results"));
        shot(fleet, QStringLiteral("fwin-check-table"));

        // The table marks every station, the column shown now.
        QVERIFY(!fleet->tvStations->isColumnHidden(TFleetTableModel::ColTemplate));
        QCOMPARE(column(fleet, TFleetTableModel::ColTemplate),
                 QStringList({"соответствует", "отличается: 1 поле", "отличается: 2 поля", "нет ревизии",
                              "ревизия не прочитана"}));
        QCOMPARE(fleet->Model->ComplianceTone(fleet->Model->RowOf("azs1")), TFleetTableModel::TTone::Unchanged);
        QCOMPARE(fleet->Model->ComplianceTone(fleet->Model->RowOf("azs3")), TFleetTableModel::TTone::ChangedOutside);
        QCOMPARE(fleet->Model->ComplianceTone(fleet->Model->RowOf("azs5")), TFleetTableModel::TTone::Failed);
        const QString tip = fleet->Model->index(fleet->Model->RowOf("azs3"), TFleetTableModel::ColTemplate)
                                .data(Qt::ToolTipRole).toString();
        QCOMPARE(tip, QStringLiteral("отличается: 2 поля\nХост, Таймаут [host.timeout]: 30 → 45\n"
                                     "WWW, Сервер [www.server]: «old.tarn.example» → «exchange.tarn.example»"));
        QCOMPARE(fleet->lblStatus->text(),
                 QStringLiteral("Проверка по шаблону %1: Итого 5 станций: соответствуют 1, отличаются 2, без ревизии 1, "
                                "ревизия не прочитана 1")
                     .arg(QDir::toNativeSeparators(file)));
        QCOMPARE(FileHistory::LastFolder(w->IniPath(), FileHistory::TKind::Template),
                 tmp.filePath(QStringLiteral("templates")));
        // Offline: nothing committed, nothing left in the work tree.
        QCOMPARE(commits(lib), before);
        QCOMPARE(git(lib, {"status", "--porcelain"}), QString());

        User::click(check->btnClose);
        QTRY_VERIFY(!check->isVisible());
    }

    // One station chosen by a click: only it is checked, the others'
    // marks cleared; a group chosen and nothing selected: that group's
    // stations. The dialog opens in the template's folder.
    void checkTheChosenStations()
    {
        QVERIFY(startWithFiveStations());
        const QString file = templateFile(QStringLiteral("north/two.tmpl"), TwoFields);
        FileHistory::RememberFolder(w->IniPath(), FileHistory::TKind::Template, file);
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        clickRow(fleet, QStringLiteral("azs3"));
        chooseTemplate(fleet->btnCheck, file);
        QCOMPARE(m_dialogFolder, tmp.filePath(QStringLiteral("templates/north")));
        QTRY_VERIFY(fleet->CheckResults->isVisible());
        auto found = results(fleet->CheckResults);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].first, QStringLiteral("АЗС 3 (azs3): отличается, 2 поля"));
        QCOMPARE(fleet->CheckResults->lblSummary->text(),
                 QStringLiteral("Итого 1 станция: соответствуют 0, отличаются 1, без ревизии 0"));
        QCOMPARE(column(fleet, TFleetTableModel::ColTemplate),
                 QStringList({"", "", "отличается: 2 поля", "", ""}));

        // The group "south", nothing chosen in it: azs4 and azs5, neither differing.
        User::reactivate(fleet);
        chooseGroup(fleet, QStringLiteral("south"));
        QVERIFY(!fleet->tvStations->selectionModel()->hasSelection());
        chooseTemplate(fleet->btnCheck, file);
        QTRY_VERIFY(fleet->CheckResults->isVisible());
        found = results(fleet->CheckResults);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].first, QStringLiteral("АЗС 5 (azs5): ревизия не прочитана"));
        QCOMPARE(fleet->CheckResults->lblSummary->text(),
                 QStringLiteral("Итого 2 станции: соответствуют 0, отличаются 0, без ревизии 1, ревизия не прочитана 1"));
        QCOMPARE(compliance(fleet, "azs4"), QStringLiteral("нет ревизии"));
        QCOMPARE(compliance(fleet, "azs3"), QString());
    }

    // All comply: the list says so.
    void allComply()
    {
        QVERIFY(startWithFiveStations());
        const QString file = templateFile(QStringLiteral("one.tmpl"), "www.port = 80\n");
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        clickRow(fleet, QStringLiteral("azs1"));
        chooseTemplate(fleet->btnCheck, file);
        QTRY_VERIFY(fleet->CheckResults->isVisible());
        const auto found = results(fleet->CheckResults);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].first, QStringLiteral("Все станции соответствуют шаблону."));
        QCOMPARE(found[0].second.size(), 0);
        QCOMPARE(compliance(fleet, "azs1"), QStringLiteral("соответствует"));
    }

    // A template with an unknown key or a value out of range: its line's
    // message under the table; no results, no marks.
    void refusedTemplateSaysItsLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown key") << QByteArray("host.timeout = 45\nwww.sever = x\n")
                                     << QStringLiteral("Шаблон %1, строка 2: неизвестный ключ «www.sever»\n"
                                                       "Ключи полей, их подписи и пределы: tarn-conf-cli fields");
        QTest::newRow("out of range") << QByteArray("# comment\n\nhost.timeout = 65536\n")
                                      << QStringLiteral("Шаблон %1, строка 3: значение 65536 вне пределов поля "
                                                        "«Хост, Таймаут» (host.timeout): допустимо 0–65535");
    }
    void refusedTemplateSaysItsLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QVERIFY(startWithFiveStations());
        const QString file = templateFile(QStringLiteral("bad.tmpl"), text);
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        chooseTemplate(fleet->btnCheck, file);
        QCOMPARE(fleet->lblStatus->text(), message.arg(QDir::toNativeSeparators(file)));
        QVERIFY(!fleet->CheckResults->isVisible());
        QVERIFY(fleet->tvStations->isColumnHidden(TFleetTableModel::ColTemplate));
        QCOMPARE(column(fleet, TFleetTableModel::ColTemplate), QStringList(5, QString()));
    }

    // «Записать шаблон…» to three stations, the second silent, two a batch
    // and one failure allowed: the preview shows what changes on each and
    // the silent one's failure; the question names the batches; the first
    // and the third are written (their emulators' files hold the template's
    // two fields and nothing else changed), each with its backup and its
    // written revision in the library; the silent one failed, untouched;
    // the dialog and the fleet's table say so of each.
    void templateWriteWithOneSilent()
    {
        QVERIFY(startThreeStations(true));
        for (int i : {0, 2})
            QVERIFY(withTimeoutAndPort(m_before[i]) != m_before[i]);
        const QString lib = windowLibrary();
        const int before = commits(lib);
        const QString file = templateFile(QStringLiteral("timeout-port.tmpl"), TimeoutAndPort);
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        QVERIFY(fleet->btnWrite->isEnabled());
        chooseTemplate(fleet->btnWrite, file);
        TfmFleetWrite *dialog = previewed(fleet, 3);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Запись шаблона"));
        QCOMPARE(dialog->lblWhat->text(),
                 QStringLiteral("Шаблон %1, 2 поля: host.timeout, www.port").arg(QDir::toNativeSeparators(file)));
        QCOMPARE(dialog->lblStatus->text(), QStringLiteral("Просмотр: 3 станции; будут записаны 2, уже содержат это 0, "
                                                           "не прочитаны или не будут записаны 1"));
        QCOMPARE(writeRow(dialog, "АЗС 1 (azs1)"), (QStringList{"АЗС 1 (azs1)", "", "2 изменения"}));
        const QStringList changes = writeLines(dialog, "АЗС 1 (azs1)");
        QVERIFY2(changes.size() >= 2 && changes.filter(QStringLiteral("Таймаут")).size() == 1
                     && changes.filter(QStringLiteral("Порт")).size() == 1,
                 qPrintable(changes.join('|')));
        const QStringList silent = writeRow(dialog, "АЗС 2 (azs2)");
        QVERIFY2(silent.value(2).startsWith(QStringLiteral("сбой: ")), qPrintable(silent.join('|')));
        QCOMPARE(writeRow(dialog, "АЗС 3 (azs3)").value(2), QStringLiteral("2 изменения"));
        shot(dialog, QStringLiteral("fwin-write-preview"));
        // No poll while a preview waits for its write.
        QVERIFY(!fleet->btnPollAll->isEnabled());
        // The preview wrote nothing and committed nothing.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_stations[size_t(i)]->file(QStringLiteral("config")), m_before[i]);
        QCOMPARE(commits(lib), before);

        setNumber(dialog->sbBatch, 2);
        setNumber(dialog->sbMaxFailures, 1);
        const QString asked = answerQuestion(dialog->btnWrite, QStringLiteral("Записать"));
        QCOMPARE(asked, QStringLiteral("Записать в 2 станции партиями по 2 (следующая партия не начнётся, если сбоев "
                                       "больше 1)?"));
        QVERIFY(writeEnded(dialog));
        QCOMPARE(dialog->lblStatus->text(), QStringLiteral("Запись закончена: записано и проверено 2, без изменений 0, "
                                                           "сбоев 1, не записывалось 0"));
        QCOMPARE(writeRow(dialog, "АЗС 1 (azs1)"), (QStringList{"АЗС 1 (azs1)", "1", "записана и проверена"}));
        QCOMPARE(writeRow(dialog, "АЗС 3 (azs3)"), (QStringList{"АЗС 3 (azs3)", "2", "записана и проверена"}));
        const QStringList failed = writeRow(dialog, "АЗС 2 (azs2)");
        QCOMPARE(failed.value(1), QStringLiteral("1"));
        QVERIFY2(failed.value(2).startsWith(QStringLiteral("сбой: Предварительный просмотр не удался, станция не "
                                                           "записывалась: ")),
                 qPrintable(failed.value(2)));
        QCOMPARE(dialog->pbProgress->value(), 3);
        shot(dialog, QStringLiteral("fwin-write-done"));
        shot(fleet, QStringLiteral("fwin-write-table"));
        QVERIFY(!dialog->btnWrite->isEnabled());
        QVERIFY(!dialog->btnStop->isEnabled());

        // The fleet's table, row by row.
        QCOMPARE(resultOf(fleet, "azs1"), QStringLiteral("записана и проверена"));
        QCOMPARE(toneOf(fleet, "azs1"), TFleetTableModel::TTone::Read);
        QCOMPARE(resultOf(fleet, "azs3"), QStringLiteral("записана и проверена"));
        QCOMPARE(resultOf(fleet, "azs2"), failed.value(2));
        QCOMPARE(toneOf(fleet, "azs2"), TFleetTableModel::TTone::Failed);
        QVERIFY(fleet->btnWrite->isEnabled());
        QVERIFY(fleet->btnPollAll->isEnabled());

        // The controllers' files: the template's two fields, nothing else.
        QCOMPARE(m_stations[0]->file(QStringLiteral("config")), withTimeoutAndPort(m_before[0]));
        QCOMPARE(m_stations[1]->file(QStringLiteral("config")), m_before[1]);
        QCOMPARE(m_stations[2]->file(QStringLiteral("config")), withTimeoutAndPort(m_before[2]));
        // The library: each written station's backup (what it held) and what was written.
        for (int i : {0, 2}) {
            const QString station = QStringLiteral("stations/azs%1").arg(i + 1);
            const QStringList log = git(lib, {"log", "--format=%s", "main", "--", station}).split('\n');
            QCOMPARE(log.size(), 2);
            QVERIFY2(log[0].startsWith(QStringLiteral("Записано и проверено")), qPrintable(log.join('|')));
            QVERIFY2(log[1].startsWith(QStringLiteral("Перед записью")), qPrintable(log.join('|')));
            QCOMPARE(runTool(QStringLiteral("git"), {"-C", lib, "show", "main:" + station + "/config"}).out,
                     withTimeoutAndPort(m_before[i]));
            // The backup holds what the controller held before.
            const QString backup = git(lib, {"log", "--format=%H", "-1", "--skip=1", "main", "--", station});
            QCOMPARE(runTool(QStringLiteral("git"), {"-C", lib, "show", backup + ":" + station + "/config"}).out,
                     m_before[i]);
        }
        QVERIFY(!QDir(lib + QStringLiteral("/stations/azs2")).exists());
        QCOMPARE(git(lib, {"status", "--porcelain"}), QString());
    }

    // One station a batch, no failure allowed, the silent one second: the
    // first written, the silent one failed, the third never tried (its
    // emulator's file untouched, nothing sent to it by the write).
    void failuresHaltTheBatches()
    {
        QVERIFY(startThreeStations(true));
        const QString file = templateFile(QStringLiteral("timeout-port.tmpl"), TimeoutAndPort);
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        chooseTemplate(fleet->btnWrite, file);
        TfmFleetWrite *dialog = previewed(fleet, 3);
        QVERIFY(dialog);
        setNumber(dialog->sbBatch, 1);
        QCOMPARE(dialog->sbMaxFailures->value(), 0);
        const qsizetype previewCommands = m_stations[2]->commands().size();
        QCOMPARE(answerQuestion(dialog->btnWrite, QStringLiteral("Записать")),
                 QStringLiteral("Записать в 2 станции партиями по 1 (следующая партия не начнётся, если сбоев "
                                "больше 0)?"));
        QVERIFY(writeEnded(dialog));
        QCOMPARE(dialog->lblStatus->text(),
                 QStringLiteral("Запись прекращена: сбоев больше, чем допускается (0): записано и проверено 1, без "
                                "изменений 0, сбоев 1, не записывалось 1"));
        QCOMPARE(writeRow(dialog, "АЗС 1 (azs1)"), (QStringList{"АЗС 1 (azs1)", "1", "записана и проверена"}));
        QCOMPARE(writeRow(dialog, "АЗС 2 (azs2)").value(1), QStringLiteral("2"));
        QCOMPARE(writeRow(dialog, "АЗС 3 (azs3)"),
                 (QStringList{"АЗС 3 (azs3)", "3",
                              "не записывалась: Партия 3 не начата: сбоев больше, чем допускается (0)"}));
        QCOMPARE(resultOf(fleet, "azs3"),
                 QStringLiteral("не записывалась: Партия 3 не начата: сбоев больше, чем допускается (0)"));
        QCOMPARE(toneOf(fleet, "azs3"), TFleetTableModel::TTone::None);
        QCOMPARE(m_stations[0]->file(QStringLiteral("config")), withTimeoutAndPort(m_before[0]));
        QCOMPARE(m_stations[2]->file(QStringLiteral("config")), m_before[2]);
        QCOMPARE(m_stations[2]->commands().size(), previewCommands);
    }

    // A station that holds the template already: its preview says there is
    // nothing to write, and the write leaves it unchanged (no wrfile sent
    // to it), the others written.
    void complyingStationStaysUnchanged()
    {
        QVERIFY(startThreeStations(false));
        m_stations[1]->writeFile(QStringLiteral("config"), withTimeoutAndPort(m_before[1]));
        const QString lib = windowLibrary();
        const QString file = templateFile(QStringLiteral("timeout-port.tmpl"), TimeoutAndPort);
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        chooseTemplate(fleet->btnWrite, file);
        TfmFleetWrite *dialog = previewed(fleet, 3);
        QVERIFY(dialog);
        QCOMPARE(writeRow(dialog, "АЗС 2 (azs2)").value(2), QStringLiteral("уже содержит это, записывать нечего"));
        QCOMPARE(writeLines(dialog, "АЗС 2 (azs2)"), QStringList());
        QCOMPARE(dialog->lblStatus->text(), QStringLiteral("Просмотр: 3 станции; будут записаны 2, уже содержат это 1, "
                                                           "не прочитаны или не будут записаны 0"));
        const QList<QByteArray> sentBefore = m_stations[1]->commands();
        QCOMPARE(answerQuestion(dialog->btnWrite, QStringLiteral("Записать")),
                 QStringLiteral("Записать в 2 станции партиями по 10 (следующая партия не начнётся, если сбоев "
                                "больше 0)?"));
        QVERIFY(writeEnded(dialog));
        QCOMPARE(dialog->lblStatus->text(), QStringLiteral("Запись закончена: записано и проверено 2, без изменений 1, "
                                                           "сбоев 0, не записывалось 0"));
        QCOMPARE(writeRow(dialog, "АЗС 2 (azs2)"), (QStringList{"АЗС 2 (azs2)", "1", "без изменений"}));
        QCOMPARE(resultOf(fleet, "azs2"), QStringLiteral("без изменений"));
        QCOMPARE(toneOf(fleet, "azs2"), TFleetTableModel::TTone::Unchanged);
        QCOMPARE(resultOf(fleet, "azs1"), QStringLiteral("записана и проверена"));
        for (const QByteArray &command : m_stations[1]->commands().mid(sentBefore.size()))
            QVERIFY2(!command.startsWith("wrfile"), command.constData());
        QCOMPARE(m_stations[1]->file(QStringLiteral("config")), withTimeoutAndPort(m_before[1]));
        QCOMPARE(m_stations[0]->file(QStringLiteral("config")), withTimeoutAndPort(m_before[0]));
        QCOMPARE(m_stations[2]->file(QStringLiteral("config")), withTimeoutAndPort(m_before[2]));
        QCOMPARE(git(lib, {"status", "--porcelain"}), QString());
    }

    // «Стоп» while the first station's write is held at its emulator's gate,
    // one station a batch: the held command ends, the station says what its
    // controller holds, the others are never tried.
    void stopDuringTheWrite()
    {
        const QString gated = listening({QStringLiteral("--gate"), QStringLiteral("wrfile")});
        const QString l2 = listening();
        QVERIFY(!gated.isEmpty() && !l2.isEmpty());
        QVERIFY(startWithRoster({rosterStation("a-gated", "АЗС A", gated, {}), rosterStation("b", "АЗС B", l2, {})}));
        const QByteArray second = m_stations[1]->file(QStringLiteral("config"));
        const QString file = templateFile(QStringLiteral("timeout-port.tmpl"), TimeoutAndPort);
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        chooseTemplate(fleet->btnWrite, file);
        TfmFleetWrite *dialog = previewed(fleet, 2);
        QVERIFY(dialog);
        setNumber(dialog->sbBatch, 1);
        answerQuestion(dialog->btnWrite, QStringLiteral("Записать"));
        const QByteArray held = m_stations[0]->waitForGate();
        QVERIFY2(held.startsWith("wrfile"), held.constData());
        QCOMPARE(writeRow(dialog, "АЗС A (a-gated)").value(2), QStringLiteral("записывается…"));
        QCOMPARE(writeRow(dialog, "АЗС B (b)").value(2), QStringLiteral("в очереди"));
        QCOMPARE(resultOf(fleet, "a-gated"), QStringLiteral("записывается…"));
        shot(dialog, QStringLiteral("fwin-write-running"));
        QVERIFY(dialog->lblStatus->text().startsWith(QStringLiteral("Партия 1 из 2: записано 0 из 2")));
        QVERIFY(!fleet->btnWrite->isEnabled());
        QVERIFY(!fleet->btnPollAll->isEnabled());

        User::click(dialog->btnStop);
        QVERIFY(!dialog->btnStop->isEnabled());
        QVERIFY2(dialog->lblStatus->text().startsWith(QStringLiteral("Останавливается")),
                 qPrintable(dialog->lblStatus->text()));
        QVERIFY(m_stations[0]->releaseGate());
        QVERIFY(writeEnded(dialog));
        QVERIFY2(dialog->lblStatus->text().startsWith(QStringLiteral("Запись остановлена: ")),
                 qPrintable(dialog->lblStatus->text()));
        const QString stopped = writeRow(dialog, "АЗС A (a-gated)").value(2);
        QVERIFY2(stopped.startsWith(QStringLiteral("сбой: ")), qPrintable(stopped));
        QCOMPARE(writeRow(dialog, "АЗС B (b)").value(2),
                 QStringLiteral("не записывалась: Запись остановлена до этой станции"));
        QCOMPARE(m_stations[1]->file(QStringLiteral("config")), second);
        QVERIFY(fleet->btnWrite->isEnabled());
    }

    // «Стоп» during the preview, one station at a time, while the first
    // station's read is held at its emulator's gate: the held read ends, the
    // second station is never previewed, and nothing can be written after it.
    void stopDuringThePreview()
    {
        const QString gated = listening({QStringLiteral("--gate"), QStringLiteral("rdfile config")});
        const QString l2 = listening();
        QVERIFY(!gated.isEmpty() && !l2.isEmpty());
        QVERIFY(startWithRoster({rosterStation("a-gated", "АЗС A", gated, {}), rosterStation("b", "АЗС B", l2, {})}));
        const QString file = templateFile(QStringLiteral("timeout-port.tmpl"), TimeoutAndPort);
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        fleet->Jobs = 1;
        chooseTemplate(fleet->btnWrite, file);
        QVERIFY(fleet->WriteDialog);
        TfmFleetWrite *dialog = fleet->WriteDialog;
        QVERIFY(m_stations[0]->waitForGate().startsWith("rdfile config"));
        QCOMPARE(writeRow(dialog, "АЗС A (a-gated)").value(2), QStringLiteral("просматривается…"));
        QVERIFY(!dialog->btnWrite->isEnabled());
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        User::click(dialog->btnStop);
        QVERIFY(m_stations[0]->releaseGate());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), 60000);
        QCOMPARE(dialog->lblStatus->text(),
                 QStringLiteral("Просмотр остановлен: 2 станции; будут записаны 1, уже содержат это 0, не прочитаны или "
                                "не будут записаны 1. Записи не будет: просмотрены не все станции"));
        QCOMPARE(writeRow(dialog, "АЗС B (b)").value(2),
                 QStringLiteral("не будет записана: Просмотр остановлен до этой станции"));
        QVERIFY(m_stations[1]->commands().isEmpty());
        QVERIFY(!dialog->btnWrite->isEnabled());
        for (const auto &emu : m_stations)
            for (const QByteArray &command : emu->commands())
                QVERIFY2(!command.startsWith("wrfile"), command.constData());
        // Given up: the stations may be polled again.
        User::click(dialog->btnClose);
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(fleet->btnPollAll->isEnabled());
    }

    // A station polled, then written with a template; «Вернуть ревизию…» from
    // its context menu, its first read chosen among its revisions: the
    // preview names the changes back, the question the station, and the
    // emulator's file is the one first read, byte for byte.
    void rollbackPutsTheFileBack()
    {
        const QString l1 = listening();
        QVERIFY(!l1.isEmpty());
        QVERIFY(startWithRoster({rosterStation("azs1", "АЗС 1", l1, {})}));
        const QByteArray original = m_stations[0]->file(QStringLiteral("config"));
        const QString lib = windowLibrary();
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        QSignalSpy polled(fleet, &TfmFleet::sweepFinished);
        User::click(fleet->btnPollAll);
        QVERIFY(polled.wait(60000));
        QCOMPARE(resultOf(fleet, "azs1"), QStringLiteral("прочитана: Новая станция"));

        chooseTemplate(fleet->btnWrite, templateFile(QStringLiteral("timeout-port.tmpl"), TimeoutAndPort));
        TfmFleetWrite *dialog = previewed(fleet, 1);
        QVERIFY(dialog);
        answerQuestion(dialog->btnWrite, QStringLiteral("Записать"));
        QVERIFY(writeEnded(dialog));
        QCOMPARE(m_stations[0]->file(QStringLiteral("config")), withTimeoutAndPort(original));
        User::click(dialog->btnClose);
        QTRY_VERIFY(!dialog->isVisible());

        // The station's context menu, by a right click on its row.
        QApplication::setActiveWindow(fleet);
        QVERIFY(QTest::qWaitForWindowActive(fleet));
        const int row = shownRow(fleet, QStringLiteral("azs1"));
        const QPoint at = fleet->tvStations->visualRect(fleet->tvStations->model()->index(row, 1)).center();
        QTest::mouseClick(fleet->tvStations->viewport(), Qt::RightButton, {}, at);
        QTRY_VERIFY(fleet->mnStation->isVisible());
        QVERIFY(fleet->acRollback->isEnabled());
        shot(fleet, QStringLiteral("fwin-context-table"));
        QStringList revisions;
        QString pickTitle;
        {
            // Only while the menu's item is clicked: the question later is another's to answer.
            ModalCatcher user([&](QWidget *d) {
                auto *pick = qobject_cast<TfmRevisionPick *>(d);
                if (!pick) {
                    d->close();
                    return;
                }
                pickTitle = pick->lblStation->text();
                shot(pick, QStringLiteral("fwin-rollback-pick"));
                QTreeWidget *list = pick->lvRevisions;
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    revisions << list->topLevelItem(i)->text(TfmRevisionPick::ColWhat);
                // The oldest: the first read.
                const int last = list->topLevelItemCount() - 1;
                User::click(list->viewport(), list->visualItemRect(list->topLevelItem(last)).center());
                User::click(pick->btnOk);
            });
            User::click(fleet->mnStation, fleet->mnStation->actionGeometry(fleet->acRollback).center());
            QCOMPARE(user.count, 1);
        }
        QCOMPARE(pickTitle, QStringLiteral("Ревизия станции АЗС 1 (azs1), которую записать в её контроллер:"));
        QCOMPARE(revisions.size(), 3);
        QVERIFY2(revisions[0].startsWith(QStringLiteral("Записано и проверено")), qPrintable(revisions.join('|')));
        QVERIFY2(revisions[2].startsWith(QStringLiteral("Чтение")), qPrintable(revisions.join('|')));

        TfmFleetWrite *back = previewed(fleet, 1);
        QVERIFY(back);
        QVERIFY(back != dialog);
        QCOMPARE(back->windowTitle(), QStringLiteral("Возврат ревизии"));
        QVERIFY2(back->lblWhat->text().startsWith(QStringLiteral("Станция АЗС 1 (azs1): ревизия "))
                     && back->lblWhat->text().contains(QStringLiteral("«") + revisions[2] + QStringLiteral("» от ")),
                 qPrintable(back->lblWhat->text()));
        QVERIFY(back->sbBatch->isHidden());
        QCOMPARE(writeRow(back, "АЗС 1 (azs1)").value(2), QStringLiteral("2 изменения"));
        shot(back, QStringLiteral("fwin-rollback-preview"));
        QCOMPARE(answerQuestion(back->btnWrite, QStringLiteral("Записать")),
                 QStringLiteral("Записать ревизию в контроллер станции АЗС 1 (azs1)? Перед записью то, что он "
                                "хранит, сохранится в библиотеке."));
        QVERIFY(writeEnded(back));
        QCOMPARE(writeRow(back, "АЗС 1 (azs1)").value(2), QStringLiteral("записана и проверена"));
        shot(back, QStringLiteral("fwin-rollback-done"));
        QCOMPARE(m_stations[0]->file(QStringLiteral("config")), original);
        QCOMPARE(resultOf(fleet, "azs1"), QStringLiteral("записана и проверена"));
        QCOMPARE(runTool(QStringLiteral("git"), {"-C", lib, "show", "main:stations/azs1/config"}).out, original);
        QCOMPARE(git(lib, {"status", "--porcelain"}), QString());
    }

    // The context menu's «Вернуть ревизию…» on a station never read says so;
    // the menu by the keyboard: the station chosen by a click, the menu key,
    // the item by Down and Enter.
    void rollbackWithoutRevisions()
    {
        QVERIFY(startWithFiveStations());
        TfmFleet *fleet = openFleetFromToolBar();
        QVERIFY(fleet);
        clickRow(fleet, QStringLiteral("azs4"));
        QCOMPARE(User::focus(), fleet->tvStations);
        User::key(Qt::Key_Menu);
        QTRY_VERIFY(fleet->mnStation->isVisible());
        User::key(Qt::Key_Down);
        User::key(Qt::Key_Return);
        QTRY_VERIFY(!fleet->mnStation->isVisible());
        QCOMPARE(fleet->lblStatus->text(),
                 QStringLiteral("В библиотеке нет ни одной ревизии станции АЗС 4 (azs4): вернуть нечего."));
        QVERIFY(!fleet->WriteDialog);
    }
};

QTEST_MAIN(TstFleetTemplate)
#include "tst_fleettemplate.moc"
