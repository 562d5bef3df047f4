#pragma once
// The files that hold controller passwords (the station library, the
// backups, the console's captures) are made readable by their owner only:
// folders 0700, files 0600. What exists already keeps its permissions.
#include <QFileDevice>
#include <QString>

inline constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes the folder path and those above it that are missing, each readable
// by its owner only; true when path is a folder afterwards.
[[nodiscard]] bool MakeOwnerOnlyPath(const QString &path);
