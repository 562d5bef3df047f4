#pragma once
#include <QFrame>

class QLabel;
class QPushButton;
class TfmMain;

// On the first start (no port chosen yet) the empty pages say what to do:
// choose the controller's port in «Связь» and read the configuration (F5),
// or open a saved .cfg file; its buttons do the first step. It goes once a
// configuration fills the pages.
class TStartHint : public QFrame {
    Q_OBJECT
public:
    // Shown above window's pages when its link is on its first start; else deleted at once.
    explicit TStartHint(TfmMain &window);

    QLabel *lblHint; // what to do (its title says what is missing)
    QPushButton *btnConn;
    QPushButton *btnOpen;
};
