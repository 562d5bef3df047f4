#pragma once

// Qt's own texts (the buttons of message boxes, the file dialog) in Russian,
// as the rest of the window: Qt's Russian translations where the machine has
// them (qtbase_ru.qm, from Debian's qt6-translations-l10n), and the file
// dialog's kinds of entries ("Папка"), which those translations lack.
void InstallQtTranslations();
