#pragma once
// Answers the next modal box or dialog a test provokes: records its text and
// closes it, so that exec() returns.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

class ModalCatcher : public QObject {
public:
    // act: what to do with the modal widget (default: read a message box and press its default button).
    explicit ModalCatcher(std::function<void(QWidget *)> act = {}) : m_act(std::move(act))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w) {
                m_waited = 0;
                return;
            }
            if (m_acting.contains(w))
                return;
            // A user acts once the box is on the screen and has the focus.
            if (!w->isActiveWindow() && ++m_waited < 50)
                return;
            m_waited = 0;
            ++count;
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                texts << box->text();
                titles << box->windowTitle();
                icons << box->icon();
            }
            // Acted on outside this timer's call: an act may open another box
            // (a question), which this catcher must be free to answer.
            QPointer<QWidget> modal = w;
            m_acting << modal;
            QTimer::singleShot(0, this, [this, modal] {
                if (!modal)
                    return;
                QPointer<QWidget> under = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
                if (m_act)
                    m_act(modal);
                else
                    modal->close();
                m_acting.removeAll(modal);
                m_acting.removeAll(nullptr);
                // The window manager gives the focus back to the window under the box.
                QTimer::singleShot(0, this, [under] {
                    if (under && under->isVisible() && !QApplication::activeModalWidget())
                        QApplication::setActiveWindow(under);
                });
            });
        });
        m_timer.start();
    }
    int count = 0;
    QStringList texts;
    QStringList titles;
    QList<QMessageBox::Icon> icons;

private:
    QTimer m_timer;
    std::function<void(QWidget *)> m_act;
    int m_waited = 0;
    QList<QPointer<QWidget>> m_acting;
};
