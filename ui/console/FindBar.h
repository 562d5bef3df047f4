#pragma once
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TLogView;

// The find bar over the log: the text (found as it is typed), previous and
// next, "Учитывать регистр" (off: case ignored), and what was found. Enter
// finds the next match, Shift+Enter the previous, Escape closes the bar and
// returns to the log.
class TFindBar : public QWidget {
    Q_OBJECT
public:
    explicit TFindBar(TLogView *log, QWidget *parent = nullptr);

    // Shows the bar with the log's selection (a single line of it) as the
    // text, and puts the keyboard in the text.
    void open();
    // Next (or previous) match; opens the bar when it has no text.
    void findNext(bool backward);

    QLineEdit *eFind;
    QToolButton *btnPrev, *btnNext, *btnCloseFind;
    QCheckBox *cbCase;
    QLabel *lblFound;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textChanged();
    void close();
    void showFound(bool found);

    TLogView *m_log;
};
