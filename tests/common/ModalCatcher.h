#pragma once
// Answers the next modal box or dialog a test provokes: records its text and
// closes it, so that exec() returns.
#include <QApplication>
#include <QMessageBox>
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
            if (m_act)
                m_act(w);
            else
                w->close();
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
};
