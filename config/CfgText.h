#pragma once
#include <QByteArray>

#include <cstdint>
#include <optional>

// The byte-level text rules of ".cfg" attribute values, shared by the writer
// and the reader.
namespace CfgText {

// Escapes one attribute value: " & ' < > as named references, bytes 128..255
// as "&#xHH;" (upper-case hex), every other byte as itself.
QByteArray Escape(const QByteArray &bytes);

// Decodes references in an attribute value: &quot; &amp; &apos; &lt; &gt; in
// any letter case, "&#" decimal ";" and "&#x"/"&#X" hex ";" as one byte (the
// value's low 8 bits). Anything else that starts with "&" (an unknown name, a
// missing ";", no digits) is kept as it stands, the "&" included.
QByteArray DecodeRefs(const QByteArray &value);

// The integer rule: optional leading blanks, optional "-" or "+", then decimal
// digits or hex digits after "$", "x", "X", "0x" or "0X"; nothing may follow
// and the value must fit a signed 64-bit integer. nullopt when the text breaks
// the rule.
std::optional<int64_t> ParseInt(const QByteArray &text);

} // namespace CfgText
