// SPDX-License-Identifier: GPL-3.0-or-later
// file:// URIs from file managers, decoded to the bytes of a local path:
// what GLib's decoder takes and what it refuses, tried here.
#include "platform/FileURI.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace quillon;

namespace {

// One case: the URI as given and the local path expected from it, or nullopt where the URI must be
// refused; the label only names the instantiated test.
struct URICase {
    const char* label;
    std::string uri;
    std::optional<std::string> path;
};

class FileURITest : public ::testing::TestWithParam<URICase> {};

// The optional is compared whole, so a refused case fails if any path comes back at all, even an
// empty one.
TEST_P(FileURITest, GivesTheLocalPathOrNone)
{
    EXPECT_EQ(LocalPathOfFileURI(GetParam().uri), GetParam().path);
}

// The accepted cases show escapes decoded to raw bytes, localhost taken as no host and the
// single-slash form. The refused ones cover other hosts and schemes, plain and relative paths, a
// fragment, and escapes that would yield a NUL, a slash or no byte at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileURITest,
    ::testing::Values(
        URICase{"Plain", "file:///tmp/a", "/tmp/a"},
        URICase{"EscapedSpaceAndNewline", "file:///tmp/a%20b%0Ac", "/tmp/a b\nc"},
        URICase{"BytesThatAreNoUTF8", "file:///tmp/%FF%FE", std::string("/tmp/\xff\xfe")},
        URICase{"UnescapedShellCharacters", "file:///tmp/$HOME'*&", "/tmp/$HOME'*&"},
        URICase{"EscapedPercent", "file:///tmp/100%25", "/tmp/100%"},
        URICase{"QuestionMarkIsPartOfTheName", "file:///tmp/a?b", "/tmp/a?b"},
        URICase{"SingleSlashForm", "file:/tmp/a", "/tmp/a"},
        URICase{"Root", "file:///", "/"},
        URICase{"Localhost", "file://localhost/tmp/a", "/tmp/a"},
        URICase{"AnotherHost", "file://elsewhere/tmp/a", std::nullopt},
        URICase{"AnotherScheme", "sftp://host/tmp/a", std::nullopt},
        URICase{"TrashScheme", "trash:///a", std::nullopt},
        URICase{"PlainPath", "/tmp/a", std::nullopt},
        URICase{"RelativeFileURI", "file:a", std::nullopt},
        URICase{"Fragment", "file:///tmp/a#b", std::nullopt},
        URICase{"EscapedNul", "file:///tmp/a%00b", std::nullopt},
        URICase{"EscapedSlash", "file:///tmp/a%2Fb", std::nullopt},
        URICase{"BrokenEscape", "file:///tmp/a%2", std::nullopt},
        URICase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
