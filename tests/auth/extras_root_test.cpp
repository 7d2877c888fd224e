// SPDX-License-Identifier: GPL-3.0-or-later
// The Extras window's actions as root, through the real su and sudo, as a
// user for whom su asks: force-deleting a chosen file or folder, and
// emptying every Trash as root.
#include "AuthTestUsers.h"
#include "DialogAnswerer.h"

#include "app/App.h"
#include "app/Console.h"
#include "platform/Failures.h"
#include "maintenance/ExtrasWindow.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>
#include <memory>

namespace quillon::test {
namespace {

const AuthUsers& users = AuthUsers::get();

// Each case names the item chosen below the shared folder, the paths that must be gone and kept
// afterwards, and the one message the user must hear, or none.
struct ForceCase {
    const char* label;
    bool folder;
    bool login;       // false: the Authenticate window is cancelled
    const char* chosen;          // below the shared folder
    std::vector<const char*> gone;
    std::vector<const char*> kept;
    const char* message;         // nullptr: none
};

class ForceDeleteTest : public ::testing::TestWithParam<ForceCase> {
protected:
    void SetUp() override { QUILLON_SKIP_WITHOUT_ACCOUNTS(); }
};

TEST_P(ForceDeleteTest, DeletesTheChosenItemAsRoot)
{
    const ForceCase& c = GetParam();
    // Root's items in a folder the user may look into but not change.
    TempDir shared;
    ::chmod(shared.path().c_str(), 0755);
    // The names hold $, backquotes, spaces and *, so the chosen path must reach root's rm
    // unchanged. Both links point at outside, so deleting a link must leave outside's text. chmod
    // go-w leaves every item beyond the ordinary user's reach, so only root can delete it.
    run("cd " + quote(shared.path()) + " && echo root > 'root file' && mkdir -p 'dir $x `y` *' && echo a > "
        "'dir $x `y` */inner' && echo keep > outside && ln -s \"$PWD/outside\" 'dir $x `y` */link' && ln -s "
        "\"$PWD/outside\" 'link to outside' && chmod -R go-w .");
    const AuthAccount& admin = users.admin;
    AsUser(users.ordinary, [&] {
        auto app = std::make_unique<App>();
        // With its callback cleared, the quit timer cannot end the child while the window is still
        // being driven.
        app->console().byetimer.setCallback({});
        // The Authenticate window is answered with the administrator's login or with Cancel.
        // user.messages collects every message shown to the user.
        WindowUser user(c.login ? std::vector<WindowUser::Step>{LoginAs(admin)}
                                : std::vector<WindowUser::Step>{CancelTheWindow()});
        // The file dialog is answered with this path, and its title and button caption are
        // recorded for the checks below.
        FileChooser chooser(shared / c.chosen);
        ExtrasWindow1050 window;
        window.show();
        // Both buttons open the same chooser, so one title and caption are expected for files and
        // folders alike.
        if (c.folder)
            window.DeleteFolderButton->click();
        else
            window.DeleteFileButton->click();
        EXPECT_TRUE(chooser.chosen);
        EXPECT_EQ(chooser.title, "Select an item to force delete");
        EXPECT_EQ(chooser.caption, "Delete");
        if (c.message) {
            ASSERT_EQ(user.messages.size(), 1u);
            EXPECT_EQ(user.messages[0], c.message);
        } else {
            // The streamed operand runs only on failure, when messages holds at least one entry,
            // so index 0 is in range.
            EXPECT_TRUE(user.messages.empty()) << user.messages[0];
        }
        // The user's own Cancel is told, but it is no failure.
        EXPECT_FALSE(Failures::Any());
        window.hide();
    });
    // These checks run after AsUser returns, as the test's own account, which can still see into
    // the shared folder.
    for (const char* name : c.gone)
        EXPECT_FALSE(exists(shared / name)) << name;
    for (const char* name : c.kept)
        EXPECT_TRUE(exists(shared / name)) << name;
    // Both links led to outside, so its unchanged text shows that root removed the links
    // themselves.
    EXPECT_EQ(readFile(shared / "outside"), "keep\n");
}

INSTANTIATE_TEST_SUITE_P(
    Items, ForceDeleteTest,
    ::testing::Values(
        ForceCase{"FileLoginCancelled", false, false, "root file", {}, {"root file"},
                  "Force deleting a file or folder requires an administrator password."},
        ForceCase{"File", false, true, "root file", {"root file"}, {"dir $x `y` *"}, nullptr},
        ForceCase{"LinkIsDeletedAsTheLink", false, true, "link to outside", {"link to outside"}, {"outside"},
                  nullptr},
        ForceCase{"FolderWithAnOddName", true, true, "dir $x `y` *", {"dir $x `y` *"}, {"root file", "outside"},
                  nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// Every volume's Trash folder goes as root, root's items in it too.
TEST(EmptyAsRoot, RemovesEveryTrashFolder)
{
    QUILLON_SKIP_WITHOUT_ACCOUNTS();
    const AuthAccount& ordinary = users.ordinary;
    const std::string files = ordinary.home + "/.local/share/Trash/files";
    // A root-owned folder goes inside the ordinary user's own Trash, and the user cannot remove it
    // alone. The rest of .local is given to the user so that the application can list it.
    run("mkdir -p " + quote(files + "/root's folder") + " " + quote(ordinary.home + "/.local/share/Trash/info") +
        " && echo x > " + quote(files + "/root's folder/f") + " && chown -R " + quote(ordinary.name) + ": " +
        quote(ordinary.home + "/.local") + " && chown -R root: " + quote(files + "/root's folder"));
    const AuthAccount& admin = users.admin;
    AsUser(ordinary, [&] {
        ::setenv("XDG_DATA_HOME", (std::string(::getenv("HOME")) + "/.local/share").c_str(), 1);
        auto app = std::make_unique<App>();
        app->console().byetimer.setCallback({});
        WindowUser user({LoginAs(admin)});
        ExtrasWindow1050 window;
        window.show();
        // A single administrator login is answered for the whole run, and no message is expected
        // afterwards.
        window.PushButton2->click();
        EXPECT_TRUE(user.messages.empty()) << user.messages[0];
        EXPECT_FALSE(Failures::Any());
        window.hide();
    });
    // The files folder is gone together with root's folder inside it, so the emptying ran as root.
    EXPECT_FALSE(exists(files));
}

} // namespace
} // namespace quillon::test
