#pragma once
// The user manual inside the program: one page shipped as a Qt resource
// (made from docs/manual.txt, the source of the manual pages too), shown in
// a text browser in a window of its own beside the main one. F1 opens it at
// the section of what has the keyboard focus: a configuration page, the
// console, the calibration editor, the library's or the fleet's window.
#include <QWidget>

class QTextBrowser;

class TManualWindow : public QWidget {
    Q_OBJECT
public:
    explicit TManualWindow(QWidget *parent = nullptr);

    QTextBrowser *tbManual;

    // Shows the section (its anchor, "page-tanks"); the contents for an empty one.
    void ShowSection(const QString &section);
    // The section last shown.
    QString Section() const { return m_section; }

private:
    QString m_section;
};

// The manual's section for what widget belongs to (the nearest of its
// ancestors the manual has a section for); empty: the manual's start.
QString ManualSection(const QWidget *widget);

// The manual's window, made on first use (parent: the window it stays
// beside), shown and raised at section.
TManualWindow *ShowManual(QWidget *parent, const QString &section);
