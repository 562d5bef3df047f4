// The window on a laptop's 1024×700 screen: it opens within the screen, can
// be maximised and shrunk to its least size there, and a station read from
// the controller shows on every page. The test runs with two screens: the
// laptop's (the first) and a 1920×1080 one.
#include "ConfigPages.h"
#include "common/MainWindow.h"
#include "common/WindowOnEmulator.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

QScreen *laptop()
{
    return QGuiApplication::primaryScreen();
}

QScreen *desk()
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != laptop())
            return screen;
    }
    return nullptr;
}

// inner lies wholly inside outer; says where it does not.
void verifyInside(const QRect &inner, const QRect &outer, const QString &what)
{
    QVERIFY2(outer.contains(inner), qPrintable(QStringLiteral("%1 at %2,%3 %4×%5 is outside %6,%7 %8×%9")
                                                    .arg(what).arg(inner.x()).arg(inner.y()).arg(inner.width())
                                                    .arg(inner.height()).arg(outer.x()).arg(outer.y())
                                                    .arg(outer.width()).arg(outer.height())));
}

} // namespace

class TstWindowSize : public QObject, TWindowOnEmulator {
    Q_OBJECT

    // Each page's controls show whole inside the pages' area; a grid shows
    // its first row, and with columnsFit every column within its width.
    void verifyPagesShow(bool columnsFit)
    {
        const QRect area(w->tsConfig->pcConfig->mapTo(w.get(), QPoint(0, 0)), w->tsConfig->pcConfig->size());
        verifyInside(area, w->rect(), QStringLiteral("the pages"));
        for (QTreeWidgetItemIterator it(w->tsConfig->tvConfig); *it; ++it) {
            const QString node = (*it)->text(0);
            User::clickNode(w->tsConfig->tvConfig, node);
            QWidget *page = w->tsConfig->pcConfig->currentWidget();
            QCOMPARE(w->tsConfig->lblConfigCaption->text(), page->windowTitle());
            int controls = 0;
            for (QWidget *c : page->findChildren<QWidget *>()) {
                if (!c->isVisible() || !(qobject_cast<QLineEdit *>(c) || qobject_cast<QComboBox *>(c)
                                         || qobject_cast<QTableView *>(c)))
                    continue;
                if (qobject_cast<QLineEdit *>(c) && qobject_cast<QComboBox *>(c->parentWidget()))
                    continue;
                if (c->parentWidget() && qobject_cast<QTableView *>(c->parentWidget()->parentWidget()))
                    continue; // a cell's editor: the grid's own
                ++controls;
                const QRect at(c->mapTo(w.get(), QPoint(0, 0)), c->size());
                if (auto *grid = qobject_cast<QTableView *>(c)) {
                    // The grid takes the page; its columns fit within it.
                    verifyInside(at, area, node + QStringLiteral(": the grid"));
                    QHeaderView *header = grid->horizontalHeader();
                    QVERIFY2(!columnsFit || header->length() <= grid->viewport()->width(),
                             qPrintable(QStringLiteral("%1: columns %2 px wide, the grid shows %3")
                                            .arg(node).arg(header->length()).arg(grid->viewport()->width())));
                    QVERIFY(grid->model()->rowCount() > 0);
                    QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(0, 0))));
                } else {
                    verifyInside(at, area, node + QLatin1Char(' ') + c->objectName());
                }
            }
            QVERIFY2(controls > 0, qPrintable(node));
        }
    }

private slots:
    void cleanup()
    {
        w.reset();
        emu.reset();
    }

    void opensWithinTheScreen()
    {
        QVERIFY(laptop());
        QCOMPARE(laptop()->geometry().size(), QSize(1024, 700));
        QVERIFY(start());
        QCOMPARE(w->screen(), laptop());
        const QRect free = laptop()->availableGeometry();
        verifyInside(w->frameGeometry(), free, QStringLiteral("the window"));
        // Its least size leaves room on the screen, for the frame too.
        const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
        QVERIFY2(least.width() <= 1024 - 8 && least.height() <= 700 - 31,
                 qPrintable(QStringLiteral("least %1×%2").arg(least.width()).arg(least.height())));
        QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        // On a large screen it opens at its drawn size.
        QVERIFY(desk());
        QCOMPARE(desk()->geometry().size(), QSize(1920, 1080));
        QCOMPARE(TfmMain::StartSize(desk()), QSize(1135, 632));
    }

    void maximised()
    {
        QVERIFY(start());
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        QTRY_COMPARE(w->frameGeometry().size(), laptop()->availableGeometry().size());
    }

    void readStationShowsOnEveryPage_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("as it opens") << "start";
        QTest::newRow("maximised") << "maximised";
        QTest::newRow("least") << "least";
    }

    void readStationShowsOnEveryPage()
    {
        QFETCH(QString, size);
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        QVERIFY(!w->Document->HoldsNoConfig());
        QCOMPARE(w->Pages->dsTank->rowCount(), 16);
        if (size == QLatin1String("maximised")) {
            w->showMaximized();
            QTRY_VERIFY(w->isMaximized());
        } else if (size == QLatin1String("least")) {
            w->resize(w->minimumSizeHint());
            QTRY_COMPARE(w->size(), w->minimumSizeHint().expandedTo(w->minimumSize()));
        }
        QCoreApplication::processEvents();
        // At its least size a grid may scroll sideways.
        verifyPagesShow(size != QLatin1String("least"));
    }
};

QTEST_MAIN(TstWindowSize)
#include "tst_windowsize.moc"
