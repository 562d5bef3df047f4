#pragma once
// The system's reason for a failed file operation in words: the common ones
// in Russian ("нет места на диске", "нет прав"), the rest as the system
// says them.
#include <QString>

class QFileDevice;

// The words for errno value error.
[[nodiscard]] QString SystemErrorText(int error);

// Why the file operation on file failed: SystemErrorText(error) when the
// system said (error != 0), else Qt's own words for it.
[[nodiscard]] QString FileErrorText(const QFileDevice &file, int error);
