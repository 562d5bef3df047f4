#pragma once
#include <QString>

class QDialogButtonBox;
class QMessageBox;

// The standard buttons' texts in Russian ("ОК", "Да", "Нет", "Отмена",
// "Закрыть"), whatever translations the machine has: Qt's own Russian
// translation leaves "OK" in Latin letters, and a machine without it would
// show every button in English.
QString RussianButtonText(int standardButton);
void RussianButtonTexts(QMessageBox *box);
void RussianButtonTexts(QDialogButtonBox *buttons);
