// SPDX-License-Identifier: GPL-3.0-or-later
// "Force Delete" of Ctrl-dropped items through the real su and sudo, asked
// of an ordinary user who names an administrator: the item's exact path
// reaches root's rm whatever its bytes, a link goes as the link, and a
// volume mounted inside a dropped folder is left whole.
#include "AuthTestUsers.h"
#include "DialogAnswerer.h"

#include "app/App.h"
#include "app/Console.h"
#include "platform/Failures.h"

#include <QTimer>
#include <sys/stat.h>

namespace quillon::test {
namespace {

const AuthUsers& users = AuthUsers::get();

class ForceDeleteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUILLON_SKIP_WITHOUT_ACCOUNTS();
        // Root's folder, which the ordinary user may look into but not change.
        ::chmod(folder.path().c_str(), 0755);
    }

    // Runs body as the ordinary user with a fresh application object whose
    // quit timer never ends the child.
    void asOrdinaryUser(const std::function<void(Console&)>& body)
    {
        AsUser(users.ordinary, [&] {
            App app;
            app.RunFlag = true;
            app.KeyCommandDown = true;
            app.console().byetimer.setCallback({});
            Failures::Clear();
            body(app.console());
        });
    }

    TempDir folder;
};

TEST_F(ForceDeleteTest, OddNamesAndALinkGoAsThemselvesAndAnInnerVolumeStays)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    const std::string odd = folder / "odd $HOME `touch pwned` \"q\" 'a' * \nline \xff";
    writeFile(odd, "odd");
    writeFile(folder / "sibling", "sibling");
    run("mkdir -p " + quote(folder / "target") + " && echo kept > " + quote(folder / "target/file"));
    const std::string link = folder / "link";
    ASSERT_EQ(::symlink((folder / "target").c_str(), link.c_str()), 0);
    LoopVolume inner;
    writeFile(inner.mountPoint() + "/on the inner volume", "inner");
    const std::string tree = folder / "tree";
    run("mkdir -p " + quote(tree + "/mnt") + " && echo x > " + quote(tree + "/file"));
    ASSERT_EQ(run("mount --bind " + quote(inner.mountPoint()) + " " + quote(tree + "/mnt")).status, 0);

    asOrdinaryUser([&](Console& console) {
        WindowUser user({LoginAs(users.admin)});
        DialogAnswerer answers({"Force Delete", "Yes", "Yes", "Yes", "OK"});
        for (const std::string& item : {odd, link, tree})
            console.DeleteDroppedItem(FolderItem(item));
        console.TellDeleteFailures();
        EXPECT_EQ(user.stepsTaken(), 1u) << "the login is kept between the items";
        EXPECT_EQ(user.unexpectedWindows, 0);
        ASSERT_EQ(answers.seen().size(), 5u);
        EXPECT_EQ(answers.seen()[1].message, "Force Delete " + odd + " ?");
        EXPECT_EQ(answers.seen()[1].buttons, "D:Yes|C:No");
        // rm keeps out of the inner volume and so cannot remove the folder
        // holding it: its status says so, and the user hears it at once.
        EXPECT_EQ(answers.seen()[4].message, "Force Delete has failed.");
        EXPECT_EQ(Failures::Notes().size(), 1u);
        EXPECT_TRUE(console.UntoldDeleteFailures.empty());
    });
    const bool innerWhole = readFile(inner.mountPoint() + "/on the inner volume") == "inner";
    run("umount " + quote(tree + "/mnt"));

    EXPECT_FALSE(exists(odd));
    EXPECT_FALSE(exists(link));
    EXPECT_FALSE(exists(tree + "/file"));
    EXPECT_TRUE(innerWhole);
    EXPECT_EQ(readFile(folder / "target/file"), "kept\n");
    EXPECT_EQ(readFile(folder / "sibling"), "sibling");
    EXPECT_FALSE(exists(folder / "pwned"));
    EXPECT_FALSE(exists(users.ordinary.home + "/pwned"));
}

TEST_F(ForceDeleteTest, AnsweredNoRunsNothingAndSaysNothing)
{
    const std::string item = folder / "kept";
    writeFile(item, "kept");

    asOrdinaryUser([&](Console& console) {
        WindowUser user;
        DialogAnswerer answers({"Force Delete", "No"});
        console.DeleteDroppedItem(FolderItem(item));
        console.TellDeleteFailures();
        EXPECT_EQ(answers.seen().size(), 2u);
        EXPECT_EQ(user.unexpectedWindows, 0) << "no root command was started";
        EXPECT_TRUE(Failures::Notes().empty());
    });

    EXPECT_EQ(readFile(item), "kept");
}

// Cancel in the Authenticate window is the user's own choice: nothing runs,
// nothing is told or noted as failed.
TEST_F(ForceDeleteTest, CancelledLoginIsNoFailure)
{
    const std::string item = folder / "kept";
    writeFile(item, "kept");

    asOrdinaryUser([&](Console& console) {
        WindowUser user({CancelTheWindow()});
        DialogAnswerer answers({"Force Delete", "Yes"});
        console.DeleteDroppedItem(FolderItem(item));
        console.TellDeleteFailures();
        EXPECT_EQ(user.stepsTaken(), 1u);
        EXPECT_EQ(answers.seen().size(), 2u);
        EXPECT_TRUE(Failures::Notes().empty());
    });

    EXPECT_EQ(readFile(item), "kept");
}

} // namespace
} // namespace quillon::test
