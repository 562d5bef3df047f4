#include "QtTranslations.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The file dialog's type column names a folder, a drive or an unknown entry
// in the context QAbstractFileIconProvider, which Qt's Russian translations
// of this version do not hold; files are named by their MIME type's comment,
// which the system's MIME database gives in the user's language.
class TFileKindTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 || !sourceText)
            return {};
        static const struct {
            const char *english;
            const char *russian;
        } texts[] = {
            {"Folder", "Папка"},       {"File Folder", "Папка"}, {"Drive", "Диск"},
            {"Shortcut", "Ярлык"},     {"Alias", "Ярлык"},       {"Unknown", "Неизвестно"},
        };
        for (const auto &t : texts) {
            if (qstrcmp(sourceText, t.english) == 0)
                return QString::fromUtf8(t.russian);
        }
        return {};
    }
};

} // namespace

void InstallQtTranslations()
{
    auto *app = QCoreApplication::instance();
    if (!app || app->findChild<TFileKindTexts *>())
        return;
    auto *qtTexts = new QTranslator(app);
    if (qtTexts->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;
    QCoreApplication::installTranslator(new TFileKindTexts(app));
}
