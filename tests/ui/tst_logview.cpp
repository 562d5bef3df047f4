/*
 * Drives TLogView through its public calls and through real mouse, key and wheel events, and
 * checks the text, times, selection, scroll position and search results it reports. Tests of plain
 * content append bytes to a view that is never shown; those that depend on scroll ranges, focus or
 * hit testing take an active one from shownView(). The streams are raw CP1251 bytes, while the
 * expected text is Unicode with bare LF line ends. Rows come from the _data() slot that goes with
 * a test, and each test builds its own view, so only the clipboard and the focus are common to
 * them.
 */
#include "LogView.h"
#include "common/UserInput.h"
#include "config/Cp1251.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <memory>

namespace {

// A view of a fixed size, shown, so its scroll ranges are real.
std::unique_ptr<TLogView> shownView(int width = 300, int height = 200)
{
    auto view = std::make_unique<TLogView>();
    view->resize(width, height);
    view->show();
    // User::key() is given no widget, so the tests that type rely on this window being the active
    // one.
    QApplication::setActiveWindow(view.get());
    // QVERIFY cannot be used in a function that returns a value, so a failed activation only warns
    // and the test goes on to its own checks.
    if (!QTest::qWaitForWindowActive(view.get()))
        qWarning("the log view was not activated");
    return view;
}

QByteArray numberedLines(int from, int count)
{
    QByteArray bytes;
    for (int i = from; i < from + count; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    return bytes;
}

// What a context menu offered: its items' texts and whether each was enabled.
struct TMenuSeen {
    // items and enabled are filled in one loop, so the same index in both means the same action.
    // chosen turns true only when the wanted item existed, was enabled and was clicked.
    QStringList items;
    QList<bool> enabled;
    bool chosen = false;
};

// A right click on the text, then a click on the item of the menu that opens.
TMenuSeen chooseFromContextMenu(TLogView *view, const QString &item)
{
    TMenuSeen seen;
    // The timer has to run before the right click: a menu that runs its own event loop keeps
    // mouseClick() from returning, and then only a timer firing inside that loop can reach the
    // menu.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // A popup can exist before its window is shown and focused, and a click sent then could
        // get lost. Returning here leaves the timer running, so the check is made again 10 ms
        // later.
        if (!menu || !menu->isVisible() || QGuiApplication::focusWindow() != menu->windowHandle())
            return;
        // Stopped before anything else, so the handler cannot run a second time while the click is
        // handled. The stopped timer is also the sign that the wait below looks for.
        watch.stop();
        for (QAction *action : menu->actions()) {
            seen.items << action->text();
            seen.enabled << action->isEnabled();
        }
        // The item is looked up by object name, such as "actCopy", while seen.items keeps the
        // visible texts.
        auto *action = menu->findChild<QAction *>(item);
        // Without a usable item the menu is closed, so it does not stay open over the caller's
        // next steps, and chosen stays false.
        if (!action || !action->isEnabled()) {
            menu->close();
            return;
        }
        seen.chosen = true;
        User::click(menu, menu->actionGeometry(action).center());
    });
    watch.start();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->viewport()->rect().center());
    // If the menu blocked mouseClick(), the timer has stopped by now and this returns at once.
    // Otherwise the menu gets up to five seconds to open.
    if (!QTest::qWaitFor([&] { return !watch.isActive(); }, 5000))
        qWarning("no context menu opened");
    // Lets events still queued by the closing menu be handled before the caller looks at the
    // selection or the clipboard.
    QTest::qWait(0);
    return seen;
}

} // namespace

class TstLogView : public QObject {
    Q_OBJECT
private slots:
    void startsEmpty()
    {
        TLogView view;
        QCOMPARE(view.objectName(), QStringLiteral("mLog"));
        QCOMPARE(view.accessibleName(), QStringLiteral("mLog"));
        QCOMPARE(view.toPlainText(), QString());
        // An empty log counts as one line: the count is the number of LFs plus one throughout
        // these tests.
        QCOMPARE(view.lineCount(), 1);
        QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // QFont::family() gives the family asked for, not the one found, so this holds on a
        // machine without Courier.
        QCOMPARE(view.font().family(), QStringLiteral("Courier"));
        QCOMPARE(view.font().pointSize(), 8);
        QCOMPARE(view.font().styleHint(), QFont::Monospace);
    }

    void appendRules_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        // Only an LF ends a line, never the end of a chunk: "ab" and "c" make "abc", and "d" is
        // the second line.
        QTest::newRow("chunks joined on one line") << QList<QByteArray>{"ab", "c\r\n", "d"} << "abc\nd" << 2;
        QTest::newRow("lone CR dropped") << QList<QByteArray>{"a\rb"} << "ab" << 1;
        QTest::newRow("only CRs") << QList<QByteArray>{"\r", "\r\r"} << "" << 1;
        QTest::newRow("CR LF split across chunks") << QList<QByteArray>{"a\r", "\nb"} << "a\nb" << 2;
        QTest::newRow("LF LF empty line") << QList<QByteArray>{"a\n\nb"} << "a\n\nb" << 3;
        QTest::newRow("trailing LF ends with an empty line") << QList<QByteArray>{"ab\r\n"} << "ab\n" << 2;
        QTest::newRow("leading LF") << QList<QByteArray>{"\n", "x"} << "\nx" << 2;
        QTest::newRow("1251 text") << QList<QByteArray>{"\xC4\xD2\n"} << QStringLiteral("ДТ\n") << 2;
        // Ё and ё lie outside the run C0 to FF that holds the other Russian letters, at A8 and B8,
        // so they get a row that tests them too.
        QTest::newRow("1251 letters and Ё") << QList<QByteArray>{"\xC0\xDF\xE0\xFF \xA8\xB8"}
                                            << QStringLiteral("АЯая Ёё") << 1;
        // Byte 98 has no character in CP1251. It has to come out as U+0098, neither dropped nor
        // replaced, so that no byte from the port vanishes from the log.
        QTest::newRow("1251 signs and byte 98") << QList<QByteArray>{"\xB9\x98\x80"}
                                                << QStringLiteral("№\u0098\u0402") << 1;
        QTest::newRow("tab kept in the text") << QList<QByteArray>{"a\tb"} << "a\tb" << 1;
    }
    void appendRules()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, text);
        QFETCH(int, lines);
        TLogView asSent;
        QByteArray all;
        for (const QByteArray &c : chunks) {
            asSent.appendBytes(c);
            all += c;
        }
        QCOMPARE(asSent.toPlainText(), text);
        QCOMPARE(asSent.lineCount(), lines);
        // However the port splits the stream, the log is the same.
        TLogView byteByByte;
        // One append per byte puts a chunk border at each possible place, between CR and LF too.
        // The count and the character make a one-byte array, so a zero byte would not be lost
        // either.
        for (char c : all)
            byteByByte.appendBytes(QByteArray(1, c));
        QCOMPARE(byteByByte.toPlainText(), text);
        QCOMPARE(byteByByte.lineCount(), lines);
    }

    void longStreamsKeptWhole_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("chunk");
        QByteArray dump;
        // The hexadecimal number and the padding make neighbouring lines differ in content and
        // length, so a lost, doubled or shifted line shows. For i = 3 the line is "ДТ 5ccd"
        // followed by "ddd". The loop stops once the dump reaches 300,000 bytes.
        for (int i = 0; dump.size() < 300 * 1000; ++i)
            dump += "\xC4\xD2 " + QByteArray::number(i * 7919, 16) + QByteArray(i % 90, char('a' + i % 26)) + "\r\n";
        // 61 bytes is about the length of a line, so chunk borders fall at ever different places
        // in the lines.
        QTest::newRow("many lines, small chunks") << dump << 61;
        QTest::newRow("many lines, large chunks") << dump << 1024;
        const QByteArray huge(200 * 1000, 'h');
        // The first 70,000 bytes may stop in the middle of a line, which the 200,000 letters then
        // continue. Ordinary lines follow, to show that the view recovers after the long one.
        QTest::newRow("a line longer than a block") << dump.left(70000) + huge + "\r\nafter\r\n" + dump.left(100000) << 997;
        QTest::newRow("one long line only") << huge + huge << 4096;
    }
    void longStreamsKeptWhole()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, chunk);
        TLogView view;
        // mid() gives a shorter piece at the end of the stream, so the last chunk needs no case of
        // its own.
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            view.appendBytes(stream.mid(at, chunk));
        QByteArray shown = stream;
        // The expected text comes from the whole stream at once: the CRs go, each LF starts a
        // line, and the conversion is done in one call. An error at a chunk border in the view
        // cannot repeat itself here.
        shown.replace("\r", "");
        QCOMPARE(view.lineCount(), shown.count('\n') + 1);
        QCOMPARE(view.toPlainText(), FromCp1251(shown));
        view.selectAll();
        // The selection has to cover the whole log, not just the lines that would fit on the
        // screen.
        QCOMPARE(view.selectedText(), FromCp1251(shown));
    }

    void selectAllAndCopy_data()
    {
        QTest::addColumn<bool>("viaMenu");
        QTest::newRow("Ctrl+A, Ctrl+C") << false;
        QTest::newRow("context menu") << true;
    }
    void selectAllAndCopy()
    {
        QFETCH(bool, viaMenu);
        auto view = shownView();
        view->appendBytes("\xC4\xD2 12\r\nsecond\r\n\r\nlast");
        const QString all = QStringLiteral("ДТ 12\nsecond\n\nlast");
        // Both rows copy the same text, so without this marker the second could pass on what the
        // first left in the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QCOMPARE(view->selectedText(), QString());
        if (viaMenu) {
            const TMenuSeen first = chooseFromContextMenu(view.get(), QStringLiteral("actSelectAll"));
            QCOMPARE(first.items, (QStringList{QStringLiteral("Копировать"), QStringLiteral("Выделить всё")}));
            QCOMPARE(first.enabled, (QList<bool>{false, true})); // nothing selected yet
            QVERIFY(first.chosen);
            // The menu is opened a second time because its items' states follow the selection:
            // "actCopy" was disabled before and is enabled now.
            const TMenuSeen second = chooseFromContextMenu(view.get(), QStringLiteral("actCopy"));
            QCOMPARE(second.enabled, (QList<bool>{true, true}));
            QVERIFY(second.chosen);
        } else {
            User::key(Qt::Key_A, Qt::ControlModifier);
            User::key(Qt::Key_C, Qt::ControlModifier);
        }
        // Copying leaves the selection as it was, by either way.
        QCOMPARE(view->selectedText(), all);
        QCOMPARE(QGuiApplication::clipboard()->text(), all);
    }

    void mouseSelectsCharacters_data()
    {
        QTest::addColumn<QPoint>("from"); // column, line
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QString>("selected");
        // Positions are the gaps between characters, so dragging from 1 to 4 takes the characters
        // 1, 2 and 3.
        QTest::newRow("within a line") << QPoint(1, 0) << QPoint(4, 0) << "bcd";
        QTest::newRow("backwards") << QPoint(4, 0) << QPoint(1, 0) << "bcd";
        QTest::newRow("across lines") << QPoint(4, 0) << QPoint(2, 2) << QStringLiteral("ef\nЖЗИ\nkl");
        QTest::newRow("past the line's end") << QPoint(3, 1) << QPoint(40, 1) << "";
        QTest::newRow("past the end to the next line") << QPoint(1, 1) << QPoint(0, 2) << QStringLiteral("ЗИ\n");
        // A point below the text means the end of the log. If it meant column 0 of the last line,
        // this drag would select "klm".
        QTest::newRow("below the last line") << QPoint(5, 2) << QPoint(0, 15) << "";
        QTest::newRow("from below to the top") << QPoint(0, 15) << QPoint(0, 0)
                                               << QStringLiteral("abcdef\nЖЗИ\nklm");
    }
    void mouseSelectsCharacters()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QString, selected);
        auto view = shownView(400, 400);
        view->appendBytes("abcdef\r\n\xC6\xC7\xC8\r\nklm");
        const QFontMetricsF fm(view->font());
        const qreal cell = fm.horizontalAdvance(QLatin1Char('0'));
        // These two repeat the geometry expected of the view: a column width that may be
        // fractional and a line height rounded up to whole pixels.
        const qreal line = std::ceil(fm.lineSpacing());
        // A point at a column's left edge, halfway down the line.
        auto at = [&](QPoint p) {
            // Rounding comes after the multiplication, so the error stays below a pixel even at
            // column 40.
            return QPoint(int(std::lround(TLogView::kMargin + p.x() * cell)), int(p.y() * line + line / 2));
        };
        QWidget *port = view->viewport();
        QTest::mousePress(port, Qt::LeftButton, {}, at(from));
        QTest::mouseMove(port, at(to));
        QTest::mouseRelease(port, Qt::LeftButton, {}, at(to));
        QCOMPARE(view->selectedText(), selected);
    }

    void selectionDrawnInHighlight()
    {
        auto view = shownView();
        QPalette pal = view->palette();
        const QColor marker(0x12, 0xEE, 0x34);
        pal.setColor(QPalette::Highlight, marker);
        pal.setColor(QPalette::Inactive, QPalette::Highlight, marker);
        view->setPalette(pal);
        view->appendBytes("selected text\r\nmore");
        // grab() paints the viewport anew, so there is no repaint to wait for. Only exact matches
        // count, which leaves out the blended edges of letters.
        auto markerPixels = [&] {
            const QImage image = view->viewport()->grab().toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += QColor(image.pixel(x, y)) == marker;
            return n;
        };
        // None before the selection: the pixels counted afterwards can then come only from it.
        QCOMPARE(markerPixels(), 0);
        view->selectAll();
        QVERIFY(markerPixels() > 0);
    }

    void followsTheEndOnlyFromTheEnd()
    {
        auto view = shownView();
        QScrollBar *bar = view->verticalScrollBar();
        view->appendBytes(numberedLines(0, 100));
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum()); // it was at the end when empty

        bar->setValue(10);
        const int oldMax = bar->maximum();
        view->appendBytes(numberedLines(100, 50));
        // The bar counts in lines, so 50 more lines raise its maximum by exactly 50.
        QCOMPARE(bar->maximum(), oldMax + 50);
        QCOMPARE(bar->value(), 10); // scrolled back: it stays

        bar->setValue(bar->maximum());
        view->appendBytes("partial");
        view->appendBytes(numberedLines(150, 20));
        QCOMPARE(bar->maximum(), oldMax + 70);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void longLineGivesHorizontalRange()
    {
        auto view = shownView();
        QScrollBar *bar = view->horizontalScrollBar();
        view->appendBytes("short\r\n");
        QCOMPARE(bar->maximum(), 0);
        const qreal cell = QFontMetricsF(view->font()).horizontalAdvance(QLatin1Char('0'));
        view->appendBytes(QByteArray(250, 'x'));
        view->appendBytes(QByteArray(250, 'y')); // the same line goes on
        // Both appends have to count towards one width. Measured chunk by chunk, the range would
        // come out at about half of this.
        QVERIFY(bar->maximum() >= int(500 * cell) - view->viewport()->width());
        QCOMPARE(bar->value(), 0);
        // End and Home alone move sideways; with Ctrl they move through the lines, as keysScroll()
        // checks.
        User::key(Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        User::key(Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
    }

    void keysScroll_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("move"); // from line 100
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << "+line";
        QTest::newRow("Up") << int(Qt::Key_Up) << 0 << "-line";
        QTest::newRow("PgDn") << int(Qt::Key_PageDown) << 0 << "+page";
        QTest::newRow("PgUp") << int(Qt::Key_PageUp) << 0 << "-page";
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << "end";
        QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << "top";
    }
    void keysScroll()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, move);
        auto view = shownView();
        view->appendBytes(numberedLines(0, 400));
        QScrollBar *bar = view->verticalScrollBar();
        // With a page of one line the page keys could not be told from the arrow keys.
        QVERIFY(bar->pageStep() > 1);
        bar->setValue(100);
        const QMap<QString, int> expected{{"+line", 101},
                                          {"-line", 99},
                                          {"+page", 100 + bar->pageStep()},
                                          {"-page", 100 - bar->pageStep()},
                                          {"end", bar->maximum()},
                                          {"top", 0}};
        User::key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The bar never holds -1, so a row with a misspelt move fails instead of passing by
        // chance.
        QCOMPARE(bar->value(), expected.value(move, -1));
    }

    void wheelScrolls()
    {
        auto view = shownView();
        view->appendBytes(numberedLines(0, 400));
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(100);
        // The wheel turned over the text: the window hands it to the widget under the pointer.
        const QPoint centre = view->viewport()->rect().center();
        const QPoint inWindow = view->viewport()->mapTo(view->window(), centre);
        // An angle of -120 is one notch towards the user. With wheelScrollLines() at 3 the bar
        // goes from 100 to 103.
        QWheelEvent down(inWindow, view->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->window()->windowHandle(), &down);
        QCOMPARE(bar->value(), 100 + QApplication::wheelScrollLines());
    }

    // Where each find lands, step by step from the top: (column, line), or
    // (-1, -1) when the log holds no match.
    void find_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<QList<bool>>("backward");
        QTest::addColumn<QList<QPoint>>("found");
        // The lines are "abc abc", "x" and "ABC". The last arrives in two chunks, so finding it
        // shows that the search sees joined lines, not chunks.
        const QList<QByteArray> log{"abc abc\r\n", "x\r\nAB", "C\r\n"};
        QTest::newRow("forward, round the end")
            << log << "abc" << false << QList<bool>{false, false, false, false}
            << QList<QPoint>{{0, 0}, {4, 0}, {0, 2}, {0, 0}};
        // With nothing selected the first step back goes round the top, straight to the last
        // match.
        QTest::newRow("backward, round the top")
            << log << "abc" << false << QList<bool>{true, true, true} << QList<QPoint>{{0, 2}, {4, 0}, {0, 0}};
        // "ABC" is the only match, so the second search goes all the way round and lands on it
        // again.
        QTest::newRow("case kept") << log << "ABC" << true << QList<bool>{false, false} << QList<QPoint>{{0, 2}, {0, 2}};
        QTest::newRow("nowhere") << log << "abd" << false << QList<bool>{false, true}
                                 << QList<QPoint>{{-1, -1}, {-1, -1}};
        QTest::newRow("not across a line break") << log << "cx" << false << QList<bool>{false}
                                                 << QList<QPoint>{{-1, -1}};
        QTest::newRow("longer than any line") << log << "abc abc abc" << false << QList<bool>{false}
                                              << QList<QPoint>{{-1, -1}};
        QTest::newRow("Russian letters, any case, Ё")
            << QList<QByteArray>{"\xB8\xEB\xEA\xE0 \xC5\xCB\xCA\xC0\r\n\xA8\xCB\xCA\xC0"} << QStringLiteral("ёлка")
            << false << QList<bool>{false, false} << QList<QPoint>{{0, 0}, {0, 1}};
        // Each search starts one character after the last match began, not after its end, so "aa"
        // is found in "aaaa" at 0, 1 and 2.
        QTest::newRow("overlapping") << QList<QByteArray>{"aaaa"} << "aa" << false << QList<bool>{false, false, false, false}
                                     << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}, {0, 0}};
    }
    void find()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, text);
        QFETCH(bool, matchCase);
        QFETCH(QList<bool>, backward);
        QFETCH(QList<QPoint>, found);
        auto view = shownView();
        for (const QByteArray &c : chunks)
            view->appendBytes(c);
        view->setFindText(text, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        for (int i = 0; i < backward.size(); ++i) {
            const bool hit = view->findNext(backward[i]);
            // A miss is written as (-1, -1), so hits and misses compare against one list.
            QCOMPARE(hit ? view->selectionStart() : QPoint(-1, -1), found[i]);
            if (hit)
                QCOMPARE(view->selectedText().size(), text.size());
        }
    }

    // A line's time is that of the chunk that brought its first byte, or its
    // LF when it is empty; the line still waiting for bytes has none.
    void timesOfLines()
    {
        TLogView view;
        const int t0 = 8 * 3600 * 1000; // 08:00:00.000
        view.appendBytes("a", t0);
        // The CR after this LF is not a byte of the next line. That line stays empty and gets its
        // time from its LF in the next chunk: .002, not .001.
        view.appendBytes("b\r\n\r", t0 + 1);
        view.appendBytes("\nc", t0 + 2);
        // The "c" came at .002, and the later line end does not change that.
        view.appendBytes("\r\n", t0 + 3);
        QCOMPARE(view.logText(false), QStringLiteral("ab\n\nc\n"));
        QCOMPARE(view.logText(true),
                 QStringLiteral("08:00:00.000 ab\n08:00:00.002 \n08:00:00.002 c\n"));
        // logText(true) gave the times while the view was not showing them: its argument and
        // setShowTimes() do not depend on each other.
        QVERIFY(!view.showTimes());
        view.setShowTimes(true);
        QVERIFY(view.showTimes());
        // The copy is the text alone, times or not.
        view.selectAll();
        QCOMPARE(view.selectedText(), QStringLiteral("ab\n\nc\n"));
        view.clear();
        // After clear() the one empty line left has no time, so not even a stamp comes out.
        QCOMPARE(view.logText(true), QString());
        QCOMPARE(view.lineCount(), 1);
    }
};

QTEST_MAIN(TstLogView)
#include "tst_logview.moc"
