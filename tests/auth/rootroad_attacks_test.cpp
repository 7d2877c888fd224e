// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting as root while someone else on the machine works against it: a
// third local user who can read every process's command line and who owns
// a folder on the path of the item being deleted. Run with the real su and
// sudo, an administrator, the ordinary user who runs the program, and that
// third user.
#include "AuthTestUsers.h"
#include "DialogAnswerer.h"
#include "TestUser.h"

#include "app/App.h"
#include "app/Console.h"
#include "platform/Failures.h"
#include "auth/RootRemoval.h"
#include "maintenance/ExtrasWindow.h"

#include <QFileDialog>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillon::test {
namespace {

const AuthUsers& users = AuthUsers::get();

// A set-up step that must work.
void must(int result)
{
    EXPECT_EQ(result, 0) << std::strerror(errno);
}

// The command line of process pid as its words, as any user may read it.
std::vector<std::string> commandLineOf(const char* pid)
{
    const std::string path = std::string("/proc/") + pid + "/cmdline";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    std::vector<std::string> words;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        words.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return words;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Watches /proc until a su or sudo process shows (one whose words hold
// needle, when given) and then calls act; gives up when stopFile appears.
// Returns 0 when it acted, 1 when it gave up.
int watchForRootTools(const std::string& needle, const std::string& stopFile,
                      const std::function<void(const std::vector<std::string>&)>& act)
{
    while (::access(stopFile.c_str(), F_OK) != 0) {
        DIR* proc = ::opendir("/proc");
        if (!proc)
            return 1;
        while (const dirent* entry = ::readdir(proc)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;
            const std::vector<std::string> words = commandLineOf(entry->d_name);
            if (words.empty() || !(endsWith(words[0], "/su") || endsWith(words[0], "/sudo")))
                continue;
            bool holds = needle.empty();
            for (const std::string& word : words)
                holds = holds || word.find(needle) != std::string::npos;
            if (!holds)
                continue;
            ::closedir(proc);
            act(words);
            return 0;
        }
        ::closedir(proc);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
}

// A process of the third user that watches in the background; stop() ends
// its watch and waits for it.
class ThirdUserWatch {
public:
    ThirdUserWatch(const TestUser& user, std::string stopFile, const std::function<int()>& work)
        : m_stopFile(std::move(stopFile))
    {
        std::fflush(stdout);
        m_pid = ::fork();
        if (m_pid == 0)
            ::_exit(user.runAs(work));
    }
    ~ThirdUserWatch() { stop(); }
    // The watch's exit status: 0 when it acted.
    int stop()
    {
        if (m_pid <= 0)
            return m_status;
        writeFile(m_stopFile, "");
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }

private:
    std::string m_stopFile;
    pid_t m_pid = -1;
    int m_status = -1;
};

// Runs body as the ordinary user with a fresh application whose quit timer
// never ends the child.
void asOrdinaryUser(const std::function<void(App&)>& body)
{
    AsUser(users.ordinary, [&] {
        auto app = std::make_unique<App>();
        app->RunFlag = true;
        app->console().byetimer.setCallback({});
        Failures::Clear();
        body(*app);
    });
}

enum class Road { CtrlDrop, ExtrasFolderButton };

// Deletes item as root by the road, the ordinary user logging in as the administrator.
void deleteAsRoot(Road road, App& app, const std::string& item)
{
    WindowUser user({LoginAs(users.admin)});
    if (road == Road::CtrlDrop) {
        app.KeyCommandDown = true;
        DialogAnswerer answers({"Force Delete", "Yes", "OK"});
        app.console().DeleteDroppedItem(FolderItem(item));
        ASSERT_GE(answers.seen().size(), 2u);
        if (Failures::Any()) {
            ASSERT_EQ(answers.seen().size(), 3u);
            EXPECT_EQ(answers.seen()[2].message, "Force Delete has failed.");
        }
    } else {
        FileChooser chooser(item);
        ExtrasWindow1050 window;
        window.show();
        window.DeleteFolderButton->click();
        if (Failures::Any()) {
            ASSERT_EQ(user.messages.size(), 1u);
            EXPECT_EQ(user.messages[0], "Force Delete has failed.");
        }
        window.hide();
    }
    EXPECT_EQ(user.unexpectedWindows, 0);
}

struct SwapCase {
    const char* label;
    Road road;
    // The third user swaps the folder as soon as su or sudo starts (before
    // root's rm can run), or when sudo's command line shows the item's path.
    bool early;
};

class FolderSwapTest : public ::testing::TestWithParam<SwapCase> {
protected:
    void SetUp() override
    {
        QUILLON_SKIP_WITHOUT_ACCOUNTS();
        QUILLON_SKIP_WITHOUT_USER(third);
    }
    TestUser third;
};

// base/attic is the third user's; base/attic/inner/victim is root's folder
// the user confirms; base/decoy/victim is another root folder of the same
// name. The third user swaps attic/inner for a link to decoy while the
// deletion goes on.
TEST_P(FolderSwapTest, RootDeletesOnlyTheConfirmedItemOrNothingAndSaysSo)
{
    const SwapCase& c = GetParam();
    TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const std::string attic = base / "attic";
    const std::string inner = attic + "/inner";
    const std::string item = inner + "/victim";
    const std::string decoy = base / "decoy";
    ASSERT_EQ(run("mkdir -p " + quote(item) + " " + quote(decoy + "/victim") + " && echo confirmed > " +
                  quote(item + "/file") + " && echo decoy > " + quote(decoy + "/victim/file") + " && chmod -R 755 " +
                  quote(base.path()) + " && chown " + std::to_string(third.uid()) + " " + quote(attic))
                  .status,
              0);
    const std::string stopFile = base / "stop";
    ThirdUserWatch watch(third, stopFile, [&] {
        return watchForRootTools(c.early ? std::string() : item, stopFile, [&](const std::vector<std::string>&) {
            ::rename(inner.c_str(), (attic + "/inner.old").c_str());
            must(::symlink(decoy.c_str(), inner.c_str()));
        });
    });

    asOrdinaryUser([&](App& app) {
        struct stat before {};
        ASSERT_EQ(::lstat(item.c_str(), &before), 0);
        deleteAsRoot(c.road, app, item);
        // The confirmed folder, wherever the swap moved it.
        struct stat now {};
        const bool stayed = (::lstat((attic + "/inner.old/victim").c_str(), &now) == 0 ||
                             ::lstat(item.c_str(), &now) == 0) &&
                            now.st_ino == before.st_ino && now.st_dev == before.st_dev;
        EXPECT_EQ(Failures::Any(), stayed) << "a confirmed item that stayed is told, and only then";
        if (c.early) {
            EXPECT_TRUE(stayed) << "the folder was swapped before root came: nothing is deleted";
        }
    });
    const int watched = watch.stop();
    if (c.early) {
        EXPECT_EQ(watched, 0) << "the third user saw su or sudo and swapped the folder";
    }
    EXPECT_EQ(readFile(decoy + "/victim/file"), "decoy\n") << "root deleted what the link led to";
}

INSTANTIATE_TEST_SUITE_P(Roads, FolderSwapTest,
                         ::testing::Values(SwapCase{"CtrlDropSwappedEarly", Road::CtrlDrop, true},
                                           SwapCase{"CtrlDropSwappedWhenSudoShowsThePath", Road::CtrlDrop, false},
                                           SwapCase{"ExtrasSwappedEarly", Road::ExtrasFolderButton, true},
                                           SwapCase{"ExtrasSwappedWhenSudoShowsThePath",
                                                    Road::ExtrasFolderButton, false}),
                         [](const auto& info) { return std::string(info.param.label); });


// The third user acts on a cue: trigger() hands it over and returns once
// the act is done, so that the user's next step comes after it.
class ThirdUserOnCue {
public:
    ThirdUserOnCue(const TestUser& user, const std::string& folder, const std::function<void()>& act)
        : m_cue(folder + "/cue"), m_done(folder + "/done"),
          m_watch(user, folder + "/stop", [this, act, stop = folder + "/stop"] {
              while (::access(m_cue.c_str(), F_OK) != 0) {
                  if (::access(stop.c_str(), F_OK) == 0)
                      return 1;
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
              act();
              writeFile(m_done, "");
              return 0;
          })
    {
    }
    void trigger()
    {
        writeFile(m_cue, "");
        for (int i = 0; i < 1000 && ::access(m_done.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // 0 when it acted.
    int stop() { return m_watch.stop(); }

private:
    std::string m_cue, m_done;
    ThirdUserWatch m_watch;
};

enum class Moment { AtTheDropQuestion, AtTheConfirmation, InTheFileChooser, AtThePassword };
enum class Swapped { Folder, Item, VolumeOfTheSameName };
enum class Way { CtrlDrop, ExtrasFolderButton, ExtrasFileButton };

struct MomentCase {
    const char* label;
    Way way;
    Moment moment;
    Swapped swapped;
};

class SwapMomentTest : public ::testing::TestWithParam<MomentCase> {
protected:
    void SetUp() override
    {
        QUILLON_SKIP_WITHOUT_ACCOUNTS();
        QUILLON_SKIP_WITHOUT_USER(third);
        if (GetParam().swapped == Swapped::VolumeOfTheSameName && !LoopVolume::skipReason().empty())
            GTEST_SKIP() << LoopVolume::skipReason();
    }
    TestUser third;
};

// base/attic is the third user's; base/attic/inner/victim the user's own
// item, a folder or a file; base/decoy/victim is root's, of the same kind
// (or a volume mounted there). At one moment before root runs, the third
// user swaps attic/inner (or the item) for a link to decoy (or decoy's
// victim). Root then deletes nothing, the item stays, and the user is told.
TEST_P(SwapMomentTest, ASwapBeforeRootRunsDeletesNothingAndIsTold)
{
    const MomentCase& c = GetParam();
    const bool file = c.way == Way::ExtrasFileButton;
    TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const std::string attic = base / "attic";
    const std::string inner = attic + "/inner";
    const std::string item = inner + "/victim";
    const std::string decoy = base / "decoy";
    const std::string cues = base / "cues";
    ASSERT_EQ(run("mkdir -p " + quote(inner) + " " + quote(decoy) + " " + quote(cues) + " && chmod 1777 " +
                  quote(cues))
                  .status,
              0);
    std::optional<LoopVolume> volume;
    if (file) {
        writeFile(item, "confirmed\n");
        writeFile(decoy + "/victim", "decoy\n");
    } else {
        ASSERT_EQ(run("mkdir " + quote(item) + " " + quote(decoy + "/victim")).status, 0);
        writeFile(item + "/file", "confirmed\n");
        if (c.swapped == Swapped::VolumeOfTheSameName) {
            volume.emplace();
            ASSERT_TRUE(volume->mounted());
            ASSERT_EQ(run("mount --bind " + quote(volume->mountPoint()) + " " + quote(decoy + "/victim")).status, 0);
        }
        writeFile(decoy + "/victim/file", "decoy\n");
    }
    ASSERT_EQ(run("chmod -R go+rX " + quote(base.path()) + " && chown -R " + quote(users.ordinary.name) + " " +
                  quote(inner) + " && chown " + std::to_string(third.uid()) + " " + quote(attic))
                  .status,
              0);
    ThirdUserOnCue swap(third, cues, [&] {
        if (c.swapped == Swapped::Item) {
            ::rename(item.c_str(), (inner + "/victim.old").c_str());
            must(::symlink((decoy + "/victim").c_str(), item.c_str()));
        } else {
            ::rename(inner.c_str(), (attic + "/inner.old").c_str());
            must(::symlink(decoy.c_str(), inner.c_str()));
        }
    });
    // The third user may rename inside inner only when it is theirs too.
    if (c.swapped == Swapped::Item) {
        ASSERT_EQ(::chown(inner.c_str(), third.uid(), third.gid()), 0);
    }

    struct stat before {};
    ASSERT_EQ(::lstat(item.c_str(), &before), 0);
    asOrdinaryUser([&](App& app) {
        WindowUser user({LoginAs(users.admin)});
        if (c.moment == Moment::AtThePassword)
            user.beforeLogin = [&] { swap.trigger(); };
        if (c.way == Way::CtrlDrop) {
            app.KeyCommandDown = true;
            DialogAnswerer answers({"Force Delete", "Yes", "OK"});
            answers.beforeAnswer = [&](const SeenDialog& seen) {
                const bool confirmation = seen.message.rfind("Force Delete ", 0) == 0;
                if ((c.moment == Moment::AtTheDropQuestion && !confirmation) ||
                    (c.moment == Moment::AtTheConfirmation && confirmation))
                    swap.trigger();
            };
            app.console().DeleteDroppedItem(FolderItem(item));
        } else {
            FileChooser chooser(item);
            if (c.moment == Moment::InTheFileChooser)
                chooser.beforeAccept = [&] { swap.trigger(); };
            ExtrasWindow1050 window;
            window.show();
            (file ? window.DeleteFileButton : window.DeleteFolderButton)->click();
            window.hide();
        }
        EXPECT_TRUE(Failures::Any()) << "an item left where it was is noted";
    });
    EXPECT_EQ(swap.stop(), 0) << "the third user swapped";
    const std::string moved = c.swapped == Swapped::Item ? inner + "/victim.old" : attic + "/inner.old/victim";
    struct stat now {};
    ASSERT_EQ(::lstat(moved.c_str(), &now), 0) << "the user's own item is still there";
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(readFile(file ? decoy + "/victim" : decoy + "/victim/file"), "decoy\n")
        << "root deleted what the link led to";
    if (volume)
        run("umount " + quote(decoy + "/victim"));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SwapMomentTest,
    ::testing::Values(
        MomentCase{"CtrlDropFolderAtTheDropQuestion", Way::CtrlDrop, Moment::AtTheDropQuestion, Swapped::Folder},
        MomentCase{"CtrlDropFolderAtTheConfirmation", Way::CtrlDrop, Moment::AtTheConfirmation, Swapped::Folder},
        MomentCase{"CtrlDropItemAtTheConfirmation", Way::CtrlDrop, Moment::AtTheConfirmation, Swapped::Item},
        MomentCase{"CtrlDropVolumeAtTheConfirmation", Way::CtrlDrop, Moment::AtTheConfirmation,
                   Swapped::VolumeOfTheSameName},
        MomentCase{"CtrlDropFolderAtThePassword", Way::CtrlDrop, Moment::AtThePassword, Swapped::Folder},
        MomentCase{"CtrlDropItemAtThePassword", Way::CtrlDrop, Moment::AtThePassword, Swapped::Item},
        MomentCase{"ExtrasFolderInTheFileChooser", Way::ExtrasFolderButton, Moment::InTheFileChooser,
                   Swapped::Folder},
        MomentCase{"ExtrasFolderAtThePassword", Way::ExtrasFolderButton, Moment::AtThePassword, Swapped::Folder},
        MomentCase{"ExtrasVolumeAtThePassword", Way::ExtrasFolderButton, Moment::AtThePassword,
                   Swapped::VolumeOfTheSameName},
        MomentCase{"ExtrasFileAtThePassword", Way::ExtrasFileButton, Moment::AtThePassword, Swapped::Item}),
    [](const auto& info) { return std::string(info.param.label); });

// "Empty All Trashes" as root: on a volume whose top folder everyone may
// write (not sticky), the third user swaps the ordinary user's .Trash-UID
// for a link to a folder of root's while the password is typed. Every trash
// was pinned when listed: root's walk finds the swap, that trash is left and
// told, and root's folder is untouched.
TEST(EmptyAllTrashesAsRoot, ATrashSwappedAfterTheListingIsLeftAndTold)
{
    QUILLON_SKIP_WITHOUT_ACCOUNTS();
    TestUser third;
    QUILLON_SKIP_WITHOUT_USER(third);
    if (!LoopVolume::skipReason().empty())
        GTEST_SKIP() << LoopVolume::skipReason();
    LoopVolume volume;
    ASSERT_TRUE(volume.mounted());
    const std::string top = volume.mountPoint();
    // The volume is where the ordinary user can reach it.
    ::chmod(top.substr(0, top.rfind('/')).c_str(), 0755);
    const std::string trash = top + "/.Trash-" + std::to_string(users.ordinary.uid);
    TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const std::string decoy = base / "decoy";
    const std::string cues = base / "cues";
    ASSERT_EQ(run("chmod 0777 " + quote(top) + " && mkdir -p " + quote(trash + "/files") + " " +
                  quote(trash + "/info") + " " + quote(decoy + "/files") + " " + quote(cues) + " && chmod 1777 " +
                  quote(cues) + " && echo precious > " + quote(decoy + "/files/precious") + " && echo mine > " +
                  quote(trash + "/files/item") + " && chown -R " + quote(users.ordinary.name) + " " + quote(trash) +
                  " && chmod 700 " + quote(trash) + " && chmod -R go+rX " + quote(base.path()))
                  .status,
              0);
    // The home trash holds something too, and comes first: the volume's
    // trash has its turn only after the first root command.
    const std::string homeFiles = users.ordinary.home + "/.local/share/Trash/files";
    ASSERT_EQ(run("mkdir -p " + quote(homeFiles) + " " + quote(users.ordinary.home + "/.local/share/Trash/info") +
                  " && echo x > " + quote(homeFiles + "/first") + " && chown -R " + quote(users.ordinary.name) +
                  ": " + quote(users.ordinary.home + "/.local"))
                  .status,
              0);
    ThirdUserOnCue swap(third, cues, [&] {
        ::rename(trash.c_str(), (trash + ".old").c_str());
        must(::symlink(decoy.c_str(), trash.c_str()));
    });
    AsUser(users.ordinary, [&] {
        ::setenv("XDG_DATA_HOME", (std::string(::getenv("HOME")) + "/.local/share").c_str(), 1);
        auto app = std::make_unique<App>();
        app->console().byetimer.setCallback({});
        Failures::Clear();
        WindowUser user({LoginAs(users.admin)});
        user.beforeLogin = [&] { swap.trigger(); };
        DialogAnswerer answers(DialogAnswerer::PressFirstOf{{"OK"}});
        ExtrasWindow1050 window;
        window.show();
        window.PushButton2->click();
        EXPECT_TRUE(Failures::Any()) << "the trash that was swapped is noted";
        window.hide();
    });
    EXPECT_EQ(swap.stop(), 0) << "the third user swapped";
    EXPECT_EQ(readFile(decoy + "/files/precious"), "precious\n") << "root emptied the folder the link led to";
    EXPECT_EQ(readFile(trash + ".old/files/item"), "mine\n");
}

// The item is exchanged for a link between root's check and rm: rm takes
// the link, the confirmed item lives on under another name, and the verdict,
// which asks the item held since the confirmation, says so.
TEST(ExchangedAtTheLastMoment, TheConfirmedItemThatLivesOnIsTold)
{
    TempDir base;
    const std::string item = base / "victim";
    writeFile(item, "confirmed\n");
    const PinnedItem pin = PinnedItem::Pin(item);
    const RootRemoval removal(pin, RootRemoval::Options::Forced);
    ASSERT_TRUE(removal.Held());
    // Root's check passes, then the exchange comes before rm.
    std::string command = removal.Command();
    const std::string rm = "/bin/rm ";
    const size_t at = command.rfind(rm);
    ASSERT_NE(at, std::string::npos);
    command.insert(at, "mv ./victim ./elsewhere && ln -s /etc/passwd ./victim && ");
    EXPECT_EQ(run(command).status, 0);
    EXPECT_EQ(removal.Judge(0), RootRemoval::Verdict::Moved);
    EXPECT_EQ(readFile(base / "elsewhere"), "confirmed\n");
    EXPECT_TRUE(exists("/etc/passwd"));
    EXPECT_FALSE(RootRemoval::Reason(RootRemoval::Verdict::Moved).empty());
}

// The verdict by the inode held, for the ordinary ends.
TEST(RootVerdict, AsksTheHeldInodeNotTheName)
{
    struct Case {
        const char* label;
        std::function<void(const std::string& item, const std::string& base)> root;
        RootRemoval::Verdict verdict;
    };
    const std::vector<Case> cases = {
        {"Removed", [](const std::string& item, const std::string&) { ::unlink(item.c_str()); },
         RootRemoval::Verdict::Gone},
        {"Untouched", [](const std::string&, const std::string&) {}, RootRemoval::Verdict::Stayed},
        {"ThisNameOfTwoRemoved",
         [](const std::string& item, const std::string&) { ::unlink(item.c_str()); },
         RootRemoval::Verdict::Gone},
        {"RenamedAndAnotherInItsPlace",
         [](const std::string& item, const std::string& base) {
             ::rename(item.c_str(), (base + "/moved").c_str());
             writeFile(item, "another\n");
         },
         RootRemoval::Verdict::Moved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir base;
        const std::string item = base / "victim";
        writeFile(item, "confirmed\n");
        if (std::string(c.label) == "ThisNameOfTwoRemoved") {
            ASSERT_EQ(::link(item.c_str(), (base / "second").c_str()), 0);
        }
        const RootRemoval removal(PinnedItem::Pin(item), RootRemoval::Options::Forced);
        ASSERT_TRUE(removal.Held());
        c.root(item, base.path());
        EXPECT_EQ(removal.Judge(0), c.verdict);
    }
}

// The password's bytes as strace -xx shows a write of them.
std::string straceHex(const std::string& text)
{
    std::string out;
    char byte[5];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "\\x%02x", c);
        out += byte;
    }
    return out;
}

size_t countOf(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Waits (a few seconds at most) until a tracer is attached to this process.
bool waitForTracer()
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("TracerPid:", 0) == 0 && std::stoi(line.substr(10)) != 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The third user reads sudo's command line and names a folder inside the
// item being deleted after every prompt it finds there and after the status
// line; root's rm, stopped in that folder by an immutable file, prints the
// name into the conversation. The forged prompt gets no password, the forged
// status is not taken, and the password is written once for su and once for
// sudo (strace of the program's writes).
TEST(ForgedConversation, NamesPrintedByTheCommandChangeNothing)
{
    QUILLON_SKIP_WITHOUT_ACCOUNTS();
    TestUser third;
    QUILLON_SKIP_WITHOUT_USER(third);
    TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const std::string victim = base / "victim";
    ASSERT_EQ(run("mkdir -p " + quote(victim + "/slot") + " && echo x > " + quote(victim + "/slot/locked") +
                  " && chmod -R 755 " + quote(base.path()) + " && chattr +i " + quote(victim + "/slot/locked") +
                  " && chown " + std::to_string(third.uid()) + " " + quote(victim))
                  .status,
              0);
    const std::string stopFile = base / "stop";
    ThirdUserWatch watch(third, stopFile, [&] {
        return watchForRootTools("./victim", stopFile, [&](const std::vector<std::string>& words) {
            std::string prompt = "Password:";
            for (const std::string& word : words)
                if (word.find("Password:") != std::string::npos)
                    prompt = word;
            const std::string code = prompt.substr(0, prompt.find(' '));
            const std::string forged = prompt + " " + code + "status:0 status:0";
            ::rename((victim + "/slot").c_str(), (victim + "/" + forged).c_str());
        });
    });

    // The child tells its process id through a folder of its own.
    const std::string handoff = base / "handoff";
    ASSERT_EQ(run("mkdir " + quote(handoff) + " && chown " + quote(users.ordinary.name) + " " + quote(handoff)).status,
              0);
    const std::string pidFile = handoff + "/pid";
    const std::string traceFile = base / "trace";
    std::thread tracer([&] {
        for (int i = 0; i < 6000 && readFile(pidFile).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (readFile(pidFile) != "0")
            run("strace -qq -e trace=write -xx -s 4096 -o " + quote(traceFile) + " -p " + readFile(pidFile));
    });
    AsUser(users.ordinary, [&] {
        Authorize& authorize = ImplicitWindow<Authorize>::get();
        ASSERT_TRUE(authorize.DoLogin(users.admin.name, users.admin.password, false));
        writeFile(pidFile, std::to_string(::getpid()));
        ASSERT_TRUE(waitForTracer());
        const RootRemoval removal(PinnedItem::Pin(victim), RootRemoval::Options::Recursive);
        ASSERT_TRUE(removal.Held());
        const RootRun run = authorize.RunAsRoot(removal.Command(), 0);
        EXPECT_FALSE(run.Succeeded()) << "rm could not remove the immutable file";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(removal.Judge(run.status), RootRemoval::Verdict::Stayed);
    });
    writeFile(pidFile, "0");   // no tracer is waited for when the child failed early
    tracer.join();
    EXPECT_EQ(watch.stop(), 0) << "the third user saw sudo and renamed the folder";
    EXPECT_EQ(countOf(readFile(traceFile), straceHex(users.admin.password + "\n")), 2u)
        << "the password is written once for su and once for sudo";
}

} // namespace
} // namespace quillon::test
