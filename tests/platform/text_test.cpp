// SPDX-License-Identifier: GPL-3.0-or-later
// Case-blind comparison of names as bytes.
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <string>

using namespace quillon;

namespace {

// Checks the byte-string helpers Same, Contains and OneLine against tables of cases that mix
// ASCII, multi-byte UTF-8 letters and invalid sequences. Same and Contains must ignore letter
// case, while an invalid byte matches only the identical byte. OneLine must turn controls into '?'
// and invalid bytes into U+FFFD replacement characters.
struct Pair {
    const char* name;
    std::string a;
    std::string b;
    bool same;
};

class TextSame : public ::testing::TestWithParam<Pair> {};

TEST_P(TextSame, ComparesLettersWithoutCaseAndStrayBytesExactly)
{
    const Pair& pair = GetParam();
    // Calling Same in both orders makes every case also check that the answer does not depend on
    // which string comes first.
    EXPECT_EQ(Text::Same(pair.a, pair.b), pair.same);
    EXPECT_EQ(Text::Same(pair.b, pair.a), pair.same);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TextSame,
    ::testing::Values(Pair{"AsciiCase", "Delete", "dElEtE", true},
                      Pair{"DifferentWords", "Delete", "Deleted", false},
                      Pair{"AccentedCase", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},   // Été / éTÉ
                      Pair{"TwoStrayBytes", "a\xFF", "a\xFE", false},
                      Pair{"SameStrayByte", "A\xFF", "a\xFF", true},
                      Pair{"StrayByteAgainstReplacement", "a\xFF", "a\xEF\xBF\xBD", false},
                      Pair{"TruncatedSequence", "a\xC3", "a\xC3\xA9", false},
                      Pair{"OverlongSlash", "\xC0\xAF", "/", false},
                      Pair{"Empty", "", "", true},
                      // One letter folds to one letter: the capital sharp s
                      // is the small one, and neither is "ss".
                      Pair{"CapitalSharpS", "stra\xC3\x9F" "e", "STRA\xE1\xBA\x9E" "E", true},
                      Pair{"SharpSIsNotDoubleS", "stra\xC3\x9F" "e", "STRASSE", false},
                      Pair{"FinalSigma", "\xCF\x82", "\xCE\xA3", true},        // ς / Σ
                      Pair{"CyrillicCase", "\xD0\x94\xD0\xB0", "\xD0\xB4\xD0\x90", true},   // Да / дА
                      Pair{"DottedCapitalI", "\xC4\xB0", "i", false}),     // İ / i
    [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

TEST(TextContains, FindsWithoutCaseAndNeverAcrossStrayBytes)
{
    EXPECT_TRUE(Text::Contains("class ALIA, path /x", "class alia"));
    EXPECT_FALSE(Text::Contains("class alib", "class alia"));
    // The stray byte must match itself exactly while the letter after it still folds, so y against
    // Y matches; a different stray byte fails.
    EXPECT_TRUE(Text::Contains("x\xFFy", "\xFFY"));
    EXPECT_FALSE(Text::Contains("x\xFEy", "\xFFy"));
    // An empty pattern is found in any text.
    EXPECT_TRUE(Text::Contains("anything", ""));
}

struct Line {
    const char* name;
    std::string bytes;
    std::string shown;
};

class TextOneLine : public ::testing::TestWithParam<Line> {};

TEST_P(TextOneLine, ShowsControlsAsQuestionMarksAndStrayBytesAsReplacements)
{
    EXPECT_EQ(Text::OneLine(GetParam().bytes), GetParam().shown);
}

// The C1 control takes two bytes yet becomes a single '?', while the overlong pair gets one
// replacement per byte.
INSTANTIATE_TEST_SUITE_P(
    Paths, TextOneLine,
    ::testing::Values(Line{"Plain", "/home/a b/report.txt", "/home/a b/report.txt"},
                      Line{"LineEnds", "/tmp/two\nlines\r", "/tmp/two?lines?"},
                      Line{"TabAndDelete", "a\tb\x7F", "a?b?"},
                      Line{"C1Control", "a\xC2\x85" "b", "a?b"},
                      Line{"Accented", "/tmp/\xC3\xA9t\xC3\xA9", "/tmp/\xC3\xA9t\xC3\xA9"},
                      Line{"StrayBytes", "bad\xFF\xFEname", "bad\xEF\xBF\xBD\xEF\xBF\xBDname"},
                      Line{"Truncated", "a\xC3", "a\xEF\xBF\xBD"},
                      Line{"Overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Line{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<Line>& info) { return std::string(info.param.name); });

} // namespace
