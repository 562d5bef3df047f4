/*
 * Builds a tinted panel with two buttons for the empty pages and then lets signals run it. The
 * constructor uses the window's Link, Actions, Document and tsConfig, so these must exist before
 * it is called. A change of the link's status rewrites the words, a change of the open command
 * enables or disables its button, and the document's replaced signal deletes the panel.
 */
#include "StartHint.h"

#include "ConfigTab.h"
#include "MainActions.h"
#include "StationDocument.h"
#include "StationLink.h"
#include "UfmMain.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TStartHint::TStartHint(TfmMain &window) : QFrame(window.tsConfig)
{
    setObjectName(QStringLiteral("StartHint"));
    if (!window.Link->FirstStart()) {
        // Deletion waits for the event loop, because the object is still being constructed here.
        QTimer::singleShot(0, this, &QObject::deleteLater);
        return;
    }
    setFrameShape(QFrame::StyledPanel);
    // As high as its words, the pages keep the rest.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Without this a child widget does not fill its own background, and the Window colour set
    // below would not show.
    setAutoFillBackground(true);
    QPalette tinted = palette();
    tinted.setColor(QPalette::Window, palette().color(QPalette::ToolTipBase));
    tinted.setColor(QPalette::WindowText, palette().color(QPalette::ToolTipText));
    setPalette(tinted);

    lblHint = new QLabel(this);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setTextFormat(Qt::PlainText);
    lblHint->setWordWrap(true);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("lblHintTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    btnConn = new QPushButton(QStringLiteral("Связь…"), this);
    btnConn->setObjectName(QStringLiteral("btnConn"));
    btnConn->setAutoDefault(false);
    btnOpen = new QPushButton(QStringLiteral("Открыть файл…"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnOpen->setAutoDefault(false);

    auto *words = new QVBoxLayout;
    words->addWidget(title);
    words->addWidget(lblHint);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addLayout(words, 1);
    layout->addWidget(btnConn, 0, Qt::AlignVCenter);
    layout->addWidget(btnOpen, 0, Qt::AlignVCenter);

    QAction *conn = window.Actions->acConfig;
    QAction *open = window.Actions->acLoadFromFile;
    connect(btnConn, &QPushButton::clicked, conn, &QAction::trigger);
    connect(btnOpen, &QPushButton::clicked, open, &QAction::trigger);
    // The buttons follow their commands' rules (no file opens during a transfer).
    const auto follow = [this, open] { btnOpen->setEnabled(open->isEnabled()); };
    // The action emits changed for its other properties too, so the lambda reads the enabled state
    // anew. With this as the context the connection ends with the panel, and the captured pointers
    // are not used after it. The signal tells only of later changes, hence the direct call that
    // follows.
    connect(open, &QAction::changed, this, follow);
    follow();
    // Once a port is chosen, what is left to do.
    TStationLink *link = window.Link;
    // FirstStart is asked again at each status change, so the words move on from choosing a port
    // to reading the configuration without the panel being rebuilt.
    const auto say = [this, title, link] {
        const bool chosen = !link->FirstStart();
        title->setText(chosen ? QStringLiteral("Страницы пусты.")
                              : QStringLiteral("Порт контроллера ещё не выбран, страницы пусты."));
        lblHint->setText(chosen ? QStringLiteral("Считайте конфигурацию из контроллера (F5) "
                                                 "или откройте сохранённый файл .cfg (Ctrl+O).")
                                : QStringLiteral("Выберите порт в «Связь», затем считайте конфигурацию из "
                                                 "контроллера (F5), или откройте сохранённый файл .cfg (Ctrl+O)."));
    };
    connect(link, &TStationLink::statusChanged, this, say);
    say();
    // A configuration read or opened: the hint has done its work.
    connect(window.Document, &TStationDocument::replaced, this, &QObject::deleteLater);
    window.tsConfig->ShowAbovePages(this);
}
