/*
 * Adds a button to a password box that shows the typed text while it is held down. The action
 * belongs to the box, and the tool button that the line edit makes for it is then looked up and
 * wired to switch the echo mode.
 */
#include "PasswordEye.h"

#include <QAction>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace {

QIcon eyeIcon(const QColor &color)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.5));
    QPainterPath lids;
    // The curves peak at y 9.5 and 22.5, so the filled circle, from 11 to 21, fits between them.
    lids.moveTo(3, 16);
    lids.quadTo(16, 3, 29, 16);
    lids.quadTo(16, 29, 3, 16);
    p.drawPath(lids);
    p.setBrush(color);
    p.drawEllipse(QPointF(16, 16), 5, 5);
    return QIcon(picture);
}

} // namespace

void AddPasswordEye(QLineEdit *box)
{
    auto *eye = new QAction(eyeIcon(box->palette().color(QPalette::Text)),
                            QStringLiteral("Показать пароль, пока кнопка нажата"), box);
    eye->setObjectName(box->objectName() + QStringLiteral("Eye"));
    box->addAction(eye, QLineEdit::TrailingPosition);
    // The line edit shows the action as a small tool button of its own.
    const QList<QToolButton *> buttons = box->findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        // The box may hold other tool buttons too, such as a clear button.
        if (button->defaultAction() != eye)
            continue;
        button->setObjectName(eye->objectName());
        button->setAccessibleName(eye->text());
        button->setToolTip(eye->text());
        QObject::connect(button, &QToolButton::pressed, box, [box] { box->setEchoMode(QLineEdit::Normal); });
        QObject::connect(button, &QToolButton::released, box, [box] { box->setEchoMode(QLineEdit::Password); });
    }
}
