// Values changed since the last read, load or save are marked where the user
// sees them: a cell or a box bold on a tint, its tool tip saying what it was;
// the marks come with an edit and go with a save to a .cfg, a read, and an
// edit taken back. The tank grid's table column says of each tank's table
// whether it was read, edited, not read, or is not needed (a tank not in use).
#include "ConfigPages.h"
#include "GridModels.h"
#include "UfmTankCalibration.h"
#include "common/MainWindow.h"
#include "common/ModalCatcher.h"
#include "common/QuestionAnswers.h"
#include "common/UserInput.h"
#include "common/WindowOnEmulator.h"

#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

namespace {

using TState = TTankModel::TTableState;

QString stateText(const TTankModel *tanks, int row)
{
    return tanks->index(row, TTankModel::Tbl).data().toString();
}

} // namespace

class TstChangeMarks : public QObject, TWindowOnEmulator {
    Q_OBJECT

    bool cellMarked(int row, int column) const
    {
        const QModelIndex cell = w->Pages->dsTank->index(row, column);
        return cell.data(TGridModel::ChangedRole).isValid() && cell.data(Qt::FontRole).value<QFont>().bold()
               && cell.data(Qt::BackgroundRole).isValid();
    }

    // Types into the box as a user does (a click, the text, Tab away).
    void typeInto(QWidget *box, const QString &text)
    {
        User::click(box);
        QCOMPARE(User::focus(), box);
        User::retype(text);
        User::key(Qt::Key_Tab);
    }

private slots:
    void marksComeWithAnEditAndGoWithSaveAndUndo()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        TTankModel *tanks = w->Pages->dsTank;
        const QString hmax = tanks->index(0, TTankModel::HMax).data().toString();
        QVERIFY(!hmax.isEmpty());
        QVERIFY(!cellMarked(0, TTankModel::HMax));

        // A grid cell edited: bold on a tint, and what it was, with its unit.
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        QVERIFY(User::editCell(w->Pages->grTank, 0, TTankModel::HMax));
        User::retype(QString::number(hmax.toInt() - 100));
        User::key(Qt::Key_Tab);
        QTRY_VERIFY(cellMarked(0, TTankModel::HMax));
        const QString tip = tanks->index(0, TTankModel::HMax).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains(QStringLiteral("Изменено: было %1 мм").arg(hmax)), qPrintable(tip));
        QVERIFY(!cellMarked(0, TTankModel::HMin));
        QVERIFY(!cellMarked(1, TTankModel::HMax));

        // A box edited, then taken back: its mark comes and goes.
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Хост"));
        QLineEdit *timeout = w->Pages->eHostTimeout;
        const QString before = timeout->text();
        typeInto(timeout, QString::number(before.toInt() + 7));
        QVERIFY(timeout->property("changed").toBool());
        QVERIFY(timeout->font().bold());
        QVERIFY2(timeout->toolTip().endsWith(QStringLiteral("Изменено: было %1").arg(before)),
                 qPrintable(timeout->toolTip()));
        typeInto(timeout, before);
        QVERIFY(!timeout->property("changed").toBool());
        QVERIFY(!timeout->font().bold());
        QVERIFY(!timeout->toolTip().contains(QStringLiteral("Изменено")));
        QVERIFY(cellMarked(0, TTankModel::HMax)); // the other edit stays marked

        // Saved to a .cfg: nothing differs from it any more.
        const QString file = tmp.filePath(QStringLiteral("station.cfg"));
        w->Files->ChooseFile = [&](bool) { return file; };
        clickTool(w->Actions->acWriteToFile);
        QVERIFY(QFile::exists(file));
        QVERIFY(!cellMarked(0, TTankModel::HMax));
        QVERIFY(tanks->index(0, TTankModel::HMax).data(Qt::ToolTipRole).toString().contains(QStringLiteral("Ключ: tanks.0.hmax")));
        QVERIFY(!tanks->index(0, TTankModel::HMax).data(Qt::ToolTipRole).toString().contains(QStringLiteral("Изменено")));

        // Edited again, then read from the controller: what it holds is what was read.
        typeInto(timeout, QStringLiteral("1"));
        QVERIFY(timeout->property("changed").toBool() || before == QStringLiteral("1"));
        TQuestionAnswers answers(w.get());
        answers.give(TQuestionId::UnsavedEdits, TAnswer::Discard); // the read asks first
        clickTool(w->Actions->acIcRead);
        QVERIFY(!timeout->property("changed").toBool());
    }

    void tablesColumnSaysEachTablesState()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        TTankModel *tanks = w->Pages->dsTank;
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        // After the read of the configuration: tanks in use wait for their tables.
        QList<int> inUse;
        for (int row = 0; row < tanks->rowCount(); ++row) {
            if (tanks->intAt(row, TTankModel::Active) != 0)
                inUse << row;
            QCOMPARE(stateText(tanks, row),
                     TTankModel::TableStateText(tanks->intAt(row, TTankModel::Active) != 0 ? TState::NotRead
                                                                                          : TState::NotUsed));
        }
        QVERIFY(inUse.size() >= 3);
        QVERIFY(inUse.size() < tanks->rowCount());
        for (const QString &s : TTankModel::TableStateTexts())
            QVERIFY(s != QStringLiteral("<таблица>"));

        // The first table read (opened and closed unchanged), the second edited and saved in the editor.
        {
            ModalCatcher closeIt([](QWidget *dialog) {
                if (auto *cal = qobject_cast<TfmTankCalibration *>(dialog))
                    User::click(cal->btnCancel);
                else
                    dialog->close();
            });
            clickTableButton(inUse[0]);
        }
        QCOMPARE(stateText(tanks, inUse[0]), QStringLiteral("прочитана"));
        {
            ModalCatcher editIt([](QWidget *dialog) {
                if (auto *cal = qobject_cast<TfmTankCalibration *>(dialog)) {
                    User::key(Qt::Key_End, Qt::ControlModifier);
                    User::type(QStringLiteral("1"));
                    User::click(cal->btnOk);
                } else {
                    dialog->close();
                }
            });
            clickTableButton(inUse[1]);
        }
        QCOMPARE(stateText(tanks, inUse[1]), QStringLiteral("изменена"));
        QCOMPARE(stateText(tanks, inUse[2]), QStringLiteral("не прочитана"));
        // A tank taken out of use needs no table; its row says so.
        const QModelIndex active = tanks->index(inUse[2], TTankModel::Active);
        User::click(w->Pages->grTank->viewport(), w->Pages->grTank->visualRect(active).center());
        if (active.data(Qt::CheckStateRole).toInt() != Qt::Unchecked)
            User::key(Qt::Key_Space);
        QTRY_COMPARE(active.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(stateText(tanks, inUse[2]), QStringLiteral("не используется"));
        // The cell's tool tip says it too, beside what the column is.
        const QString tip = tanks->index(inUse[1], TTankModel::Tbl).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(QStringLiteral("изменена\n")) && tip.contains(QStringLiteral("Ключ: tanks.%1.tbl").arg(inUse[1])),
                 qPrintable(tip));
    }
};

QTEST_MAIN(TstChangeMarks)
#include "tst_changemarks.moc"
