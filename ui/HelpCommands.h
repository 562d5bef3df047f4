#pragma once
// The window's help and paper: "Справка → Руководство" (F1, the manual at
// the section of what has the focus, from any of the program's windows, a
// modal dialog's too) and "Файл → Отчёт о визите…" (the visit report of the
// pages' configuration as a PDF, the visit's changes from the station library).
#include "report/VisitReport.h"

#include <QObject>

class TfmMain;

class THelpCommands : public QObject {
    Q_OBJECT
public:
    explicit THelpCommands(TfmMain &window);

protected:
    // F1 in a modal dialog, which the window's own shortcut does not reach.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openManual();
    void visitReport();
    // The pages' report; withVisit: the visit's changes from the library too.
    Report::TVisitReport report(bool withVisit) const;

    TfmMain &m_window;
};
