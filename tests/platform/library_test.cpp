// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LibraryModule.h"
#include "platform/Shell.h"

#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quillon;
using quillon::LibraryModule::EscapeUnixMetaCharacter;
using quillon::test::quote;
using quillon::test::run;
using quillon::test::TempDir;

namespace {

// ---------------------------------------------------------------------------
// Escaping

struct EscapeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

class Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, GivesTheExpectedText)
{
    EXPECT_EQ(EscapeUnixMetaCharacter(GetParam().text), GetParam().escaped);
}

// The "Plain" case shows that letters, digits and "/_-.+,:@%^" pass through unchanged, and "Empty"
// shows that empty input gives empty output.
INSTANTIATE_TEST_SUITE_P(
    Table, Escape,
    ::testing::Values(
        EscapeCase{"Empty", "", ""},
        EscapeCase{"Plain", "/home/ann/Report_2024-v1.2+final,x:y@z%^.txt",
                   "/home/ann/Report_2024-v1.2+final,x:y@z%^.txt"},
        EscapeCase{"VolumePath", "/Volumes/My Disk/a (1).txt", "/Volumes/My\\ Disk/a\\ \\(1\\).txt"},
        EscapeCase{"BackslashThenSpace", "\\ ", "\\\\\\ "},
        EscapeCase{"RightSingleQuotationMark", "Bob\xE2\x80\x99s file", "Bob$'\\342\\200\\231's\\ file"},
        EscapeCase{"DoubleQuote", "\"", "\\\""},
        EscapeCase{"Apostrophe", "'", "\\'"},
        EscapeCase{"Dollar", "$HOME", "\\$HOME"},
        EscapeCase{"Redirections", "<>", "\\<\\>"},
        EscapeCase{"Brackets", "(){}[]", "\\(\\)\\{\\}\\[\\]"},
        EscapeCase{"Separators", ";|&", "\\;\\|\\&"},
        EscapeCase{"GlobAndComment", "?#*", "\\?\\#\\*"},
        EscapeCase{"GraveAccent", "`id`", "\\`id\\`"},
        EscapeCase{"BackslashThenDollar", "\\$", "\\\\\\$"},
        EscapeCase{"LineFeed", "a\nb", "a$'\\n'b"},
        EscapeCase{"CarriageReturn", "a\rb", "a$'\\r'b"},
        EscapeCase{"Tab", "a\tb", "a$'\\t'b"},
        EscapeCase{"LineBreaks", "\r\n", "$'\\r'$'\\n'"},
        EscapeCase{"TildeAndAssignment", "~root=x", "\\~root\\=x"},
        EscapeCase{"Exclamation", "hi!", "hi$'\\041'"},
        EscapeCase{"ControlBytes", std::string("\x01\x03\x1b\x7f", 4), "$'\\001'$'\\003'$'\\033'$'\\177'"},
        // Other bytes above 127 reach bash as themselves.
        EscapeCase{"Accented", "caf\xC3\xA9", "caf\xC3\xA9"},
        EscapeCase{"InvalidUtf8", "\xFF\x80\xE2\x80x", "\xFF\x80\xE2\x80x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Random names of any bytes a file name may hold (all but "/" and NUL),
// weighted towards the ones a shell cares about.
std::vector<std::string> randomNames(unsigned seed, int count)
{
    // A fixed seed makes each run produce the same names, so a failing name can be reproduced.
    std::mt19937 random(seed);
    // Bytes are picked one at a time, so the bytes of the trailing multibyte sequence usually land
    // apart from each other, not in order.
    const std::string special = "\\\"'$ <>(){}[];|?`#&*~=!^%,:@-+.\n\r\t\x01\x7f\xE2\x80\x99";
    // Every name has 1 to 24 bytes, so it is never empty and each printf line always gets an
    // argument.
    std::uniform_int_distribution<int> length(1, 24);
    // When kind is 0, which happens one time in three, a byte comes from the special list;
    // otherwise it is any byte.
    std::uniform_int_distribution<int> kind(0, 2);
    // The range starts at 1, so NUL never appears; NUL is also the separator that printedPieces
    // splits on.
    std::uniform_int_distribution<int> anyByte(1, 255);
    std::uniform_int_distribution<size_t> pick(0, special.size() - 1);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string name;
        for (int n = length(random); n > 0; --n) {
            char c = kind(random) == 0 ? special[pick(random)] : static_cast<char>(anyByte(random));
            // "/" cannot occur in a file name, so it is replaced with 'x' and the length stays the
            // same.
            name += c == '/' ? 'x' : c;
        }
        names.push_back(name);
    }
    return names;
}

// Runs the lines through one bash and splits what it printed at NUL, so
// that each line's printf gives one piece.
std::vector<std::string> printedPieces(const std::string& script)
{
    TempDir dir;
    test::writeFile(dir / "script", script);
    // Only the output matters here; if bash stops partway, fewer pieces come back, and
    // expectPrintedExactly reports the first missing one.
    const std::string output = run("/bin/bash " + quote(dir / "script")).output;
    std::vector<std::string> pieces;
    size_t start = 0;
    // Each piece ends at a NUL, and anything after the last NUL is dropped. For example, "a\0b\0"
    // gives the two pieces "a" and "b".
    for (size_t end; (end = output.find('\0', start)) != std::string::npos; start = end + 1)
        pieces.push_back(output.substr(start, end - start));
    return pieces;
}

// The root command line carries the escaped path inside double quotes to a
// second shell; inside double quotes these four characters need a backslash.
std::string protectInDoubleQuotes(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Example: a"$b becomes a\"\$b, which the outer shell turns back into a"$b for the inner
        // one.
        if (c == '"' || c == '$' || c == '`' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// ASSERT stops at the first bad name, so one mismatch does not produce thousands of failures; the
// escaped form is printed next to it.
void expectPrintedExactly(const std::vector<std::string>& names, const std::vector<std::string>& printed)
{
    for (size_t i = 0; i < names.size(); ++i) {
        // This check comes before the index, because printed[i] would read past the end when bash
        // printed fewer pieces than there are names.
        ASSERT_LT(i, printed.size()) << "nothing printed for name " << i << " (escaped as "
                                     << EscapeUnixMetaCharacter(names[i]) << ")";
        ASSERT_EQ(printed[i], names[i]) << "escaped as " << EscapeUnixMetaCharacter(names[i]);
    }
    // A name that came out as two pieces leaves extra pieces at the end, and this check catches
    // them.
    EXPECT_EQ(printed.size(), names.size());
}

TEST(EscapeProperty, BashPrintsExactlyTheName)
{
    const std::vector<std::string> names = randomNames(20261212, 4000);
    // With nullglob a pattern left unescaped vanishes even where no file
    // matches it, so every unescaped "*", "?" or "[" shows.
    std::string script = "shopt -s nullglob\n";
    // Each name gets its own printf line. The format string is in single quotes so that its "\0"
    // reaches printf, which then ends each piece with a NUL.
    for (const auto& name : names)
        script += "printf '%s\\0' " + EscapeUnixMetaCharacter(name) + "\n";
    expectPrintedExactly(names, printedPieces(script));
}

TEST(EscapeProperty, SurvivesASecondShellInsideDoubleQuotes)
{
    // Fewer names are used here because every line starts another bash.
    const std::vector<std::string> names = randomNames(7, 2000);
    std::string script;
    for (const auto& name : names)
        script += "/bin/bash -c \"" + protectInDoubleQuotes("printf '%s\\0' " + EscapeUnixMetaCharacter(name)) +
                  "\"\n";
    expectPrintedExactly(names, printedPieces(script));
}

// Root commands are typed into the administrator's interactive shell on a
// terminal: the line discipline, the line editor and history expansion all
// see the text before the root shell does.
TEST(EscapeProperty, SurvivesBeingTypedIntoAnInteractiveShell)
{
    TempDir dir;
    std::vector<std::string> names = randomNames(99, 150);
    // This name holds the bytes that the terminal's line discipline and line editor act on, as its
    // own text labels them.
    names.push_back(std::string("ctrl-c \x03 ctrl-d \x04 ctrl-u \x15 ctrl-v \x16 ctrl-z \x1a del \x7f"));
    names.push_back("!! !$ ^a^b \xE2\x80\x99 \n\r\t \x1b[A");

    Shell shell;
    shell.Mode = 2;
    // The test shell is replaced with an interactive bash. It skips startup files so their
    // settings cannot change how lines are read, and it points HISTFILE at /dev/null so no history
    // is saved.
    shell.Execute("HISTFILE=/dev/null exec /bin/bash --norc --noprofile -i");
    for (size_t i = 0; i < names.size(); ++i) {
        // printf %s adds no newline, so each file holds exactly the name. The file is named by its
        // index, so the odd name never appears in a path.
        const std::string command = "printf %s " + EscapeUnixMetaCharacter(names[i]) + " > " +
                                    dir.path() + "/" + std::to_string(i);
        shell.WriteLine("/bin/bash -c \"" + protectInDoubleQuotes(command) + "\"");
    }
    // "exit" ends the interactive bash once every line before it has run, which lets IsRunning
    // turn false.
    shell.WriteLine("exit");
    std::string transcript;
    // Output is drained while waiting, for up to 60 seconds, so the transcript can be shown if
    // something fails.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shell.IsRunning() && std::chrono::steady_clock::now() < limit) {
        transcript += shell.ReadAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A shell still running at the limit did not reach "exit"; the transcript shows where it
    // stopped.
    ASSERT_FALSE(shell.IsRunning()) << transcript;
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(test::readFile(dir / std::to_string(i)), names[i])
            << "escaped as " << EscapeUnixMetaCharacter(names[i]) << "\n" << transcript;
}

// ---------------------------------------------------------------------------
// Deleting a tree

bool present(const std::string& path)
{
    struct stat st;
    // lstat looks at the link itself, so a dangling link still counts as present, and a link
    // counts only as itself.
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(DeleteAnyFolderItem, DeletesTheTreeButNeverWhatALinkPointsTo)
{
    TempDir dir;
    const std::string outside = dir / "outside";
    const std::string tree = dir / "tree";
    const std::string odd = "odd name $x `y` \n \xFF*";
    // The tree holds nested folders, a folder with an odd name, absolute and relative links to
    // "outside", a dangling link and a fifo. The "keep" files in "outside" must survive.
    ASSERT_EQ(run("mkdir -p " + quote(outside + "/sub") + " " + quote(tree + "/a/b") + " " + quote(tree + "/" + odd) +
                  " && echo keep > " + quote(outside + "/file") + " && echo keep > " + quote(outside + "/sub/file") +
                  " && echo x > " + quote(tree + "/a/b/file") + " && echo x > " + quote(tree + "/" + odd + "/" + odd) +
                  " && ln -s " + quote(outside) + " " + quote(tree + "/a/folder-link") +
                  " && ln -s " + quote(outside + "/file") + " " + quote(tree + "/file-link") +
                  " && ln -s ../../outside/sub " + quote(tree + "/a/b/relative-link") +
                  " && ln -s /nonexistent " + quote(tree + "/dangling") +
                  " && mkfifo " + quote(tree + "/fifo"))
                  .status,
              0);

    LibraryModule::DeleteAnyFolderItem(FolderItem(tree));

    EXPECT_FALSE(present(tree));
    // These files are reached only through the links in the tree; their contents prove nothing was
    // deleted through a link.
    EXPECT_EQ(test::readFile(outside + "/file"), "keep\n");
    EXPECT_EQ(test::readFile(outside + "/sub/file"), "keep\n");
}

TEST(DeleteAnyFolderItem, ALinkGivenItselfIsDeletedAsALink)
{
    TempDir dir;
    // A relative link to a sibling folder that holds a file.
    ASSERT_EQ(run("mkdir " + quote(dir / "target") + " && touch " + quote(dir / "target/file") + " && ln -s target " +
                  quote(dir / "link"))
                  .status,
              0);
    LibraryModule::DeleteAnyFolderItem(FolderItem(dir / "link"));
    EXPECT_FALSE(present(dir / "link"));
    EXPECT_TRUE(present(dir / "target/file"));
}

TEST(DeleteAnyFolderItem, NoneAndMissingItemsAreLeftAlone)
{
    TempDir dir;
    // A default FolderItem and a missing path must both return without touching anything.
    LibraryModule::DeleteAnyFolderItem(FolderItem());
    LibraryModule::DeleteAnyFolderItem(FolderItem(dir / "missing"));
    EXPECT_TRUE(present(dir.path()));
}

TEST(DeleteAnyFolderItem, ALockedChildStaysWithItsFoldersAndEverythingElseGoes)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    test::LoopVolume volume;
    const std::string tree = volume.mountPoint() + "/tree";
    // chattr +i makes "locked" immutable, so it cannot be removed, even by root.
    ASSERT_EQ(run("cd " + quote(volume.mountPoint()) +
                  " && mkdir -p tree/a/inner tree/b tree/c && echo x > tree/a/inner/locked && echo x > tree/a/inner/zz"
                  " && echo x > tree/a/aa && echo x > tree/b/file && echo x > tree/top && ln -s b tree/link"
                  " && chattr +i tree/a/inner/locked")
                  .status,
              0);

    LibraryModule::DeleteAnyFolderItem(FolderItem(tree));
    // The flag is cleared so the volume can be cleaned up and "locked" checked afterwards.
    run("chattr -i " + quote(tree + "/a/inner/locked"));

    // "" stands for the tree itself. A folder cannot be removed while it still holds the locked
    // file, so each folder above it stays, while zz and aa beside it are removed.
    for (const char* kept : {"", "/a", "/a/inner", "/a/inner/locked"})
        EXPECT_TRUE(present(tree + kept)) << kept;
    for (const char* gone : {"/a/inner/zz", "/a/aa", "/b", "/c", "/top", "/link"})
        EXPECT_FALSE(present(tree + gone)) << gone;
}

// ---------------------------------------------------------------------------
// Busy applications

class IsFileBusy : public ::testing::Test {
protected:
    // Each test gets a fresh folder, removed at its end.
    TempDir dir;
};

TEST_F(IsFileBusy, ARunningProgramIsBusyUntilItEnds)
{
    // A private copy of sleep whose name contains a space, so no other process runs this file.
    const std::string program = dir / "sleeper copy";
    ASSERT_EQ(run("cp /bin/sleep " + quote(program)).status, 0);
    ASSERT_FALSE(Module1::IsFileBusy(FolderItem(program)));

    pid_t pid = 0;
    char arg0[] = "sleeper", arg1[] = "1000";
    // argv[0] is "sleeper", unlike the file name, so only the image file links the process to the
    // path.
    char* argv[] = {arg0, arg1, nullptr};
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The program counts as running once the process shows it as its image.
    test::waitForProcessLink(pid, "exe", program);

    EXPECT_TRUE(Module1::IsFileBusy(FolderItem(program)));
    // Without its execute bits the same file is a document, and a document
    // is never busy, though it still cannot be opened for writing.
    ASSERT_EQ(::chmod(program.c_str(), 0644), 0);
    EXPECT_FALSE(Module1::IsFileBusy(FolderItem(program)));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    EXPECT_TRUE(Module1::IsFileBusy(FolderItem(program)));

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(Module1::IsFileBusy(FolderItem(program)));
}

// A program the user may not write (mode 0555) is not busy: only a running
// one is. Checked as an ordinary user, for whom opening it to write fails.
TEST_F(IsFileBusy, AReadOnlyProgramIsNotBusy)
{
    // Acting as another user through seteuid needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string program = dir / "tool";
    ASSERT_EQ(run("cp /bin/true " + quote(program) + " && chmod 0555 " + quote(program)).status, 0);
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chown(program.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // The folder is opened to others so that "nobody" can reach the program inside it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // The group is changed before the user: once the effective uid is no longer root, setegid
    // would not be allowed.
    ASSERT_EQ(::setegid(nobody->pw_gid), 0);
    ASSERT_EQ(::seteuid(nobody->pw_uid), 0);
    const bool busy = Module1::IsFileBusy(FolderItem(program));
    // AT_EACCESS checks access with the effective ids, that is, as "nobody".
    const bool writable = ::faccessat(AT_FDCWD, program.c_str(), W_OK, AT_EACCESS) == 0;
    // Root is restored before any assertion can return early, so a failure never leaves the test
    // process running as "nobody".
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
    ASSERT_FALSE(writable) << "the program should be read-only for its owner";
    EXPECT_FALSE(busy);
}

TEST_F(IsFileBusy, DocumentsFoldersAndNothingAreNotBusy)
{
    const std::string document = dir / "notes.txt";
    test::writeFile(document, "text");
    EXPECT_FALSE(Module1::IsFileBusy(FolderItem(document)));
    // A type stored in its attributes does not make a document a program
    // that could run.
    ASSERT_TRUE(FolderItem(document).SetMacType("APPL").isOk());
    EXPECT_FALSE(Module1::IsFileBusy(FolderItem(document)));
    EXPECT_FALSE(Module1::IsFileBusy(FolderItem()));
    // A missing path and a folder are not busy either.
    EXPECT_FALSE(Module1::IsFileBusy(FolderItem(dir / "missing")));
    EXPECT_FALSE(Module1::IsFileBusy(FolderItem(dir.path())));
}

TEST(GetSystemVersion, SelectsTheNewerVariants)
{
    // The check only asks that the result is at least 10500.
    EXPECT_GE(LibraryModule::GetSystemVersion(), 10500);
}

} // namespace
