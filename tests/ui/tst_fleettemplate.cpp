// Templates in «Парк станций»: «Проверить по шаблону…» with the template
// chosen in the file dialog by keys, over a library prepared in a temporary
// git repository: the table marks each station, the results' dialog lists
// exactly the stations that differ with their fields and the check's
// warnings, the summary counts them; the chosen stations or a group only;
// a template refused says its line and changes nothing.
#include "FileHistory.h"
#include "TemplateCheckDialog.h"
#include "common/FleetWindow.h"
#include "common/ModalCatcher.h"
#include "common/StationParts.h"
#include "library/Snapshot.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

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

private slots:
    void initTestCase() { qputenv("GIT_CONFIG_NOSYSTEM", "1"); }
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
};

QTEST_MAIN(TstFleetTemplate)
#include "tst_fleettemplate.moc"
