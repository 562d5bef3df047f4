#pragma once
// The differences between two configurations as the user reads them, one a line.
#include "config/ConfigDiff.h"

#include <QStringList>

inline QStringList DifferenceLines(const QList<TDifference> &diffs)
{
    QStringList out;
    for (const TDifference &d : diffs)
        out << FormatDifference(d);
    return out;
}
