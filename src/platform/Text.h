// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program compares and searches texts without regard to letter case,
// letter by letter (Unicode's simple case folding). Texts are bytes: valid
// UTF-8 is compared letter by letter with case folded, and any byte that is
// not part of valid UTF-8 compares as that byte alone, so two different
// names never compare equal merely because neither is valid UTF-8.
#include <string>

namespace quillon::Text {

// The same text, ignoring the case of letters.
bool Same(const std::string& a, const std::string& b);
// True when part occurs in text, ignoring the case of letters.
bool Contains(const std::string& text, const std::string& part);

// A path or name as one line of a message, in UTF-8: each byte that is not
// part of valid UTF-8 shows as U+FFFD and each control character (line
// ends among them) as "?". The log keeps the exact bytes.
std::string OneLine(const std::string& bytes);

} // namespace quillon::Text
