// SPDX-License-Identifier: GPL-3.0-or-later
// The texts built into the programs speak of Linux: none names the other
// platform, its keys, its file manager, its links, or a place that leads
// nowhere. Identifiers of the code are not texts: only whole words count,
// in the read-only data where the shown texts live (as bytes and as the
// UTF-16 of Qt's string literals).
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>

using namespace quillon::test;

namespace {

const char* const programs[] = {QUILLON_BINARY, QUILLON_FILE_MANAGER_ACTIONS_BINARY};

TEST(ProgramTextsTest, NoTextNamesTheOtherPlatform)
{
    const std::string words = R"(Mac ?OS|OS X|\bFinder\b|\b[Cc]ommand (key|and)|\b[Cc]lassic\b|\b[Aa]lias(es)?\b|)"
                              R"(Twitter|example\.(org|com)|\bDock\b|\bCmd\+|\bBSD\b)";
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        TempDir dir;
        const std::string data = dir / "rodata";
        ASSERT_EQ(run("objcopy -O binary --only-section=.rodata " + quote(program) + " " + quote(data)).status, 0);
        const CommandResult found = run("{ strings -a -n 4 " + quote(data) + "; strings -a -n 4 -e l " + quote(data) +
                                        "; } | grep -E " + quote(words));
        EXPECT_EQ(found.output, "") << "texts naming the other platform";
        // The search itself works: the data holds the program's own name.
        EXPECT_EQ(run("{ strings -a " + quote(data) + "; strings -a -e l " + quote(data) + "; } | grep -q Quillon").status, 0);
    }
}

} // namespace
