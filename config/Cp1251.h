#pragma once
#include <QByteArray>
#include <QString>

// Code page 1251, one byte per character. Our own table rather than ICU's
// converter: ICU drops byte 0x98 and writes 0x1A for characters it cannot map,
// and the controller's bytes must round-trip exactly. Byte 0x98, undefined in
// the code page, maps to U+0098 and back; characters outside the page become '?'.
QString FromCp1251(const QByteArray &bytes);
QByteArray ToCp1251(const QString &text);
// Whether code page 1251 holds the character (so that it reaches the
// controller as itself rather than as '?').
bool InCp1251(QChar c);
