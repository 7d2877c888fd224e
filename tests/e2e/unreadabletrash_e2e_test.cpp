// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, run by a real second user whose trash's files folder
// that user cannot read (or cannot look into): tidying at quit, automatic
// deletion, emptying and shredding the Trash, and emptying a volume's trash
// keep every item and every record, and tell it: a log line, a message
// where a window is up, exit status 1.
#include "TestSupport.h"
#include "TestUser.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace quillon::test;

namespace {

constexpr int kExitWait = 60000;
const std::string kAlert = "Quillon Alert";

enum class Launch { Plain, CtrlDoubleClick, CtrlDropOfTheVolume };

struct Road {
    const char* label;
    Launch launch;
    std::vector<std::string> keys;   // to the launch's question
    bool autoDeletion;               // expired at once (0 days) at quit
    const char* filesMode;           // of the trash's files folder
    bool told;                       // a message names what stayed
};

class UnreadableTrashE2ETest : public ::testing::TestWithParam<Road>, protected LaunchFixture {};

// Puts an item and its record into the trash, trashed two hours ago.
void plant(const std::string& trash, const std::string& name)
{
    run("mkdir -p " + quote(trash + "/files/" + name) + " " + quote(trash + "/info"));
    writeFile(trash + "/files/" + name + "/inside", "data");
    writeFile(trash + "/info/" + name + ".trashinfo",
              "[Trash Info]\nPath=/somewhere/" + name + "\nDeletionDate=2026-01-01T00:00:00\n");
    run("touch -d '2 hours ago' " + quote(trash + "/info/" + name + ".trashinfo"));
}

TEST_P(UnreadableTrashE2ETest, EveryItemAndRecordStaysAndItIsTold)
{
    const Road& road = GetParam();
    ASSERT_TRUE(x.running()) << "no Xvfb";
    TestUser user;
    QUILLON_SKIP_WITHOUT_USER(user);
    if (const std::string why = SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    std::unique_ptr<LoopVolume> volume;
    if (road.launch == Launch::CtrlDropOfTheVolume) {
        QUILLON_SKIP_WITHOUT_LOOP();
        volume = std::make_unique<LoopVolume>();
    }
    SystemLog log;
    TempDir homes;
    const std::string userHome = homes / "home";
    // The plain launch opens the Trash; here that only says yes.
    const std::string bin = homes / "bin";
    run("mkdir -p " + quote(userHome + "/.config") + " " + quote(bin) + " && printf '#!/bin/sh\\nexit 0\\n' > " +
        quote(bin + "/gio") + " && chmod 755 " + quote(homes.path()) + " " + quote(bin) + " " + quote(bin + "/gio"));
    const ScopedEnvironment path("PATH", (bin + ":" + std::string(std::getenv("PATH"))).c_str());
    writeFile(userHome + "/.config/Quillon Preferences",
              "version\r1905\r" + std::string(road.autoDeletion ? "AutoDeleteFlag\rtrue\rAutoDeleteDays\r0\r" : ""));
    std::string trash = userHome + "/.local/share/Trash";
    if (volume) {
        const std::string above = volume->mountPoint().substr(0, volume->mountPoint().rfind('/'));
        run("chmod 755 " + quote(above) + " && chown " + quote(user.name()) + " " + quote(volume->mountPoint()));
        trash = volume->mountPoint() + "/.Trash-" + std::to_string(user.uid());
    }
    plant(trash, "first");
    plant(trash, "second");
    run("chown -R " + quote(user.name()) + ": " + quote(userHome) + " " + quote(trash) + " && chmod " +
        road.filesMode + " " + quote(trash + "/files"));
    const std::string before = run("cd " + quote(trash) + " && ls -AR files info").output;
    const RunAs as{user.name(), user.uid(), user.gid(), userHome};

    std::unique_ptr<Program> program;
    std::string last;
    if (road.launch == Launch::Plain) {
        program = std::make_unique<Program>(std::vector<std::string>{}, x.display(), &as);
    } else {
        std::vector<std::string> items;
        if (volume)
            items.push_back(volume->mountPoint());
        program = launch(items, last, {"ctrl"}, &as);
        ASSERT_FALSE(last.empty()) << "no question";
        answer(last, road.keys);
    }
    int told = 0;
    for (int waited = 0; waited < kExitWait && program->running(); waited += 100) {
        const auto ids = waitForWindows(x.display(), kAlert, 100);
        if (!ids.empty() && ids.front() != last) {
            ++told;
            last = ids.front();
            answer(last, {"Return"});
        }
    }
    ASSERT_TRUE(program->waitForExit(kExitWait));
    run("chmod 700 " + quote(trash + "/files"));

    EXPECT_EQ(program->exitCode(), 1);
    EXPECT_EQ(run("cd " + quote(trash) + " && ls -AR files info").output, before);
    EXPECT_EQ(told, road.told ? 1 : 0);
    std::string noted;
    for (const std::string& line : log.messages()) {
        if (line.find(trash + "/files") != std::string::npos)
            noted += line + "\n";
    }
    EXPECT_NE(noted.find("Permission denied"), std::string::npos) << noted;
}

// Mode 000: the folder cannot be listed. Mode 400: it can, but nothing in it
// can be looked at.
INSTANTIATE_TEST_SUITE_P(
    Roads, UnreadableTrashE2ETest,
    ::testing::Values(Road{"PlainLaunchTidies", Launch::Plain, {}, false, "000", false},
                      Road{"AutomaticDeletion", Launch::Plain, {}, true, "000", false},
                      Road{"Empty", Launch::CtrlDoubleClick, {"Tab", "Tab", "space"}, false, "000", true},
                      Road{"Shred", Launch::CtrlDoubleClick, {"Tab", "space"}, false, "000", true},
                      Road{"EmptyTheVolumesTrash", Launch::CtrlDropOfTheVolume,
                           {"Tab", "Tab", "Tab", "Tab", "space"}, false, "000", true},
                      Road{"ShredTheVolumesTrash", Launch::CtrlDropOfTheVolume, {"Tab", "Tab", "Tab", "space"},
                           false, "000", true},
                      Road{"EmptyTheVolumesTrashItemsUnseen", Launch::CtrlDropOfTheVolume,
                           {"Tab", "Tab", "Tab", "Tab", "space"}, false, "400", true}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
