#pragma once
// Where the station library is and who signs its revisions: [library] of the
// INI file, with the defaults filled in.
#include <QString>

namespace Library {

// What [library] of the INI file says, with the defaults filled in.
struct TSettings {
    QString Path;   // the repository's folder
    QString Author; // the commits' author
    QString Email;
    QString Remote; // for sync; empty: none
};

// The user's data folder + "/tarn-conf/library" (beside the backups).
QString DefaultPath();
// [library] path, author, email, remote of iniPath; pathOverride (--library)
// wins over path when not empty. Author defaults to the user's full name.
TSettings LoadSettings(const QString &iniPath, const QString &pathOverride = {});

} // namespace Library
