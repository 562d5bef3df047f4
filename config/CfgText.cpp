/*
 * Converts attribute values to escaped text and back and reads integers, working on single bytes
 * without regard to any encoding. DecodeRefs undoes Escape exactly: Escape also escapes "&"
 * itself, so text that merely looks like a reference survives the round trip. Numeric references
 * and ParseInt share one digit reader. No function keeps state or reports an error beyond its
 * return value.
 */
#include "CfgText.h"

namespace CfgText {

namespace {

int digitValue(char c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    // Comparing with base lets one function serve both bases: 'a' gives 10, which is valid in base
    // 16 but becomes -1 in base 10.
    return d < base ? d : -1;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// value[at...] starts with name (lower-case, ";" included), in any letter case.
bool startsWithNoCase(const QByteArray &value, qsizetype at, const char *name)
{
    for (; *name; ++name, ++at)
        if (at >= value.size() || lower(value[at]) != *name)
            return false;
    return true;
}

// A numeric reference starting at value[at] == '&'. Returns the length it
// spans (0 when it is not one) and stores its byte.
qsizetype numericRef(const QByteArray &value, qsizetype at, char &byte)
{
    qsizetype i = at + 1;
    if (i >= value.size() || value[i] != '#')
        return 0;
    ++i;
    int base = 10;
    if (i < value.size() && (value[i] == 'x' || value[i] == 'X')) {
        base = 16;
        ++i;
    }
    const qsizetype digitsStart = i;
    unsigned v = 0;
    // Masking at every step leaves the same low byte as masking at the end, and a long run of
    // digits cannot overflow: "&#300;" goes 3, 30, 300 & 255 = 44.
    for (int d; i < value.size() && (d = digitValue(value[i], base)) >= 0; ++i)
        v = (v * unsigned(base) + unsigned(d)) & 0xFFu; // only the low 8 bits survive
    if (i == digitsStart || i >= value.size() || value[i] != ';')
        return 0;
    byte = char(v);
    return i + 1 - at;
}

} // namespace

QByteArray Escape(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // char may be signed; without the cast, bytes from 128 up could be negative, miss the test
        // below and index hex[] out of range.
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            if (b >= 128) {
                out += "&#x";
                out += hex[b >> 4];
                out += hex[b & 15];
                out += ';';
            } else {
                out += ch;
            }
        }
    }
    return out;
}

QByteArray DecodeRefs(const QByteArray &value)
{
    static const struct {
        const char *name;
        char byte;
    } named[] = {{"quot;", '"'}, {"amp;", '&'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}};

    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size();) {
        if (value[i] != '&') {
            out += value[i++];
            continue;
        }
        char byte = 0;
        qsizetype len = numericRef(value, i, byte);
        for (const auto &n : named) {
            // len stays 0 until something matches, so a numeric reference or an earlier name ends
            // the search. The names include ";", which makes "&lt" without it fail here.
            if (len == 0 && startsWithNoCase(value, i + 1, n.name)) {
                byte = n.byte;
                len = qsizetype(1 + qstrlen(n.name));
            }
        }
        if (len == 0) { // not a reference we know: the "&" stands for itself
            out += '&';
            ++i;
        } else {
            // The decoded byte goes straight to the output and is not scanned again, so "&amp;lt;"
            // becomes "&lt;" and not "<".
            out += byte;
            i += len;
        }
    }
    return out;
}

std::optional<int64_t> ParseInt(const QByteArray &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < n && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    }
    // Reached with nothing left for empty text, blanks alone, a lone sign or a bare prefix such as
    // "0x"; a plain "0" still has its digit here.
    if (i == n)
        return std::nullopt;
    // Magnitude limit: 2^63 - 1, or 2^63 for a negative value.
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    uint64_t v = 0;
    for (; i < n; ++i) {
        const int d = digitValue(text[i], base);
        // Tests v * base + d <= limit before computing it, so v never overflows. With the positive
        // limit ending in 5807, v = 922337203685477580 accepts a next digit of 7 and refuses 8.
        if (d < 0 || v > (limit - uint64_t(d)) / uint64_t(base))
            return std::nullopt;
        v = v * uint64_t(base) + uint64_t(d);
    }
    // Negating in unsigned arithmetic lets a magnitude of 2^63 become the smallest int64_t without
    // signed overflow.
    return negative ? static_cast<int64_t>(~v + 1) : static_cast<int64_t>(v);
}

} // namespace CfgText
