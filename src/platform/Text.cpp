// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <glib.h>
#include <vector>

namespace quillon::Text {
namespace {

// Bytes that are not valid UTF-8 become values above every code point, one
// per byte, so they match only themselves.
constexpr std::uint32_t strayByteBase = 0x110000;

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when
// the byte there starts none.
std::size_t decodeOne(const std::string& text, std::size_t i, std::uint32_t& codePoint)
{
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t value = 0, minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not valid UTF-8.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

// Unicode's simple case folding of one letter: one code point for one.
// Where the full folding makes more than one letter (German sharp s makes
// "ss"), the simple one is the letter's lower case, or the letter itself.
std::uint32_t caseFolded(std::uint32_t codePoint)
{
    if (codePoint < 0x80)
        return codePoint >= 'A' && codePoint <= 'Z' ? codePoint + ('a' - 'A') : codePoint;
    // Capital I with dot above has no simple folding: it stays itself.
    if (codePoint == 0x130)
        return codePoint;
    char letter[8] = {};
    const gint length = g_unichar_to_utf8(static_cast<gunichar>(codePoint), letter);
    gchar* folded = g_utf8_casefold(letter, length);
    std::uint32_t result = 0;
    if (folded && g_utf8_strlen(folded, -1) == 1)
        result = g_utf8_get_char(folded);
    else
        result = g_unichar_tolower(static_cast<gunichar>(codePoint));
    g_free(folded);
    return result;
}

std::vector<std::uint32_t> folded(const std::string& text)
{
    std::vector<std::uint32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = decodeOne(text, i, codePoint);
        if (length == 0) {
            out.push_back(strayByteBase + static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        out.push_back(caseFolded(codePoint));
        i += length;
    }
    return out;
}

} // namespace

bool Same(const std::string& a, const std::string& b)
{
    return a == b || folded(a) == folded(b);
}

bool Contains(const std::string& text, const std::string& part)
{
    if (part.empty())
        return true;
    const std::vector<std::uint32_t> haystack = folded(text);
    const std::vector<std::uint32_t> needle = folded(part);
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::string OneLine(const std::string& bytes)
{
    std::string line;
    line.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = decodeOne(bytes, i, codePoint);
        if (length == 0) {
            line += "\xEF\xBF\xBD";
            ++i;
        } else if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) {
            line += '?';
            i += length;
        } else {
            line.append(bytes, i, length);
            i += length;
        }
    }
    return line;
}

} // namespace quillon::Text
