/*
 * Looks up a standard button's Russian text and sets it on the buttons a box already has, so the
 * call must come after they are added. Buttons with no text here, custom ones among them, give an
 * empty string and keep their own words.
 */
#include "StandardButtons.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QMessageBox>

// An int serves both box classes, whose enums give the same button the same value.
QString RussianButtonText(int standardButton)
{
    switch (standardButton) {
    case QDialogButtonBox::Ok: return QStringLiteral("ОК");
    case QDialogButtonBox::Yes: return QStringLiteral("Да");
    case QDialogButtonBox::No: return QStringLiteral("Нет");
    case QDialogButtonBox::Cancel: return QStringLiteral("Отмена");
    case QDialogButtonBox::Close: return QStringLiteral("Закрыть");
    default: return {};
    }
}

void RussianButtonTexts(QMessageBox *box)
{
    for (QAbstractButton *button : box->buttons()) {
        const QString text = RussianButtonText(box->standardButton(button));
        if (!text.isEmpty())
            button->setText(text);
    }
}

void RussianButtonTexts(QDialogButtonBox *buttons)
{
    for (QAbstractButton *button : buttons->buttons()) {
        const QString text = RussianButtonText(buttons->standardButton(button));
        if (!text.isEmpty())
            button->setText(text);
    }
}
