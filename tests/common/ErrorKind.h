#pragma once
// TErrorKind in data-driven tests: a column type, and its name when a
// comparison fails.
#include "config/Error.h"

#include <QMetaType>
#include <QTest>

#include <iterator>

Q_DECLARE_METATYPE(TErrorKind)

namespace QTest {
template <>
inline char *toString(const TErrorKind &kind)
{
    const char *names[] = {"General", "Timeout", "PortClosed", "PortFailed", "PortBusy",
                           "NoRights", "BadReply", "File", "Input", "Stopped"};
    const int i = int(kind);
    return qstrdup(i >= 0 && i < int(std::size(names)) ? names[i] : "?");
}
} // namespace QTest
