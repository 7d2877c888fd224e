// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's roads into the program, each started as the desktop starts
// it, from an installed copy under a private X server: the launcher's actions
// against the keys they stand for, every file manager's calling convention
// with hostile names, empty and vanished selections, and the Wayland session
// under a headless Weston with XWayland.
#include "TestSupport.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quillon::test;

namespace {

constexpr int kWait = 15000;

std::string buildDirectory()
{
    const std::string binary = QUILLON_BINARY;
    return binary.substr(0, binary.rfind('/'));
}

// The program installed once for every test here, as a user would have it.
const std::string& installedPrefix()
{
    static TempDir* prefix = [] {
        auto* dir = new TempDir;
        run("cmake --install " + quote(buildDirectory()) + " --prefix " + quote(dir->path()) + " >/dev/null");
        return dir;
    }();
    return prefix->path();
}

std::string installedProgram() { return installedPrefix() + "/bin/quillon"; }

std::string uriOf(const std::string& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

std::string shellQuoted(const std::string& text)
{
    gchar* quoted = g_shell_quote(text.c_str());
    std::string result = quoted;
    g_free(quoted);
    return result;
}

std::vector<std::string> parsedCommandLine(const std::string& line)
{
    gint argc = 0;
    gchar** argv = nullptr;
    std::vector<std::string> words;
    if (g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) {
        for (gint i = 0; i < argc; ++i)
            words.emplace_back(argv[i]);
        g_strfreev(argv);
    }
    return words;
}

std::string keyFileString(const std::string& path, const char* group, const char* key)
{
    GKeyFile* file = g_key_file_new();
    std::string value;
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        if (gchar* text = g_key_file_get_string(file, group, key, nullptr)) {
            value = text;
            g_free(text);
        }
    }
    g_key_file_free(file);
    return value;
}

// A process started the way a desktop component starts one: the command
// looked up on PATH, in a folder, with the environment given on top of this
// one's.
class Started {
public:
    Started(const std::vector<std::string>& argv, const std::string& folder,
            const std::vector<std::pair<std::string, std::string>>& environment)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            ::unsetenv("QT_QPA_PLATFORM");
            for (const auto& [name, value] : environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<std::string> copies = argv;
            std::vector<char*> words;
            for (std::string& word : copies)
                words.push_back(word.data());
            words.push_back(nullptr);
            ::execvp(words[0], words.data());
            ::_exit(127);
        }
    }
    ~Started()
    {
        if (m_pid > 0 && m_status == -1) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    bool running()
    {
        if (m_status != -1)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            return false;
        }
        return true;
    }
    bool waitForExit(int milliseconds)
    {
        for (int waited = 0; waited < milliseconds; waited += 50) {
            if (!running())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return !running();
    }
    // The exit status; -1 when it ended by a signal.
    int exitCode() const { return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// Ids of the running copies of a program (zombies excluded).
std::set<int> runningCopiesOf(const std::string& program)
{
    std::set<int> pids;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        const int pid = std::atoi(entry->d_name);
        char target[4096];
        const std::string link = "/proc/" + std::string(entry->d_name) + "/exe";
        const ssize_t n = pid > 0 ? ::readlink(link.c_str(), target, sizeof target - 1) : -1;
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == program)
            pids.insert(pid);
    }
    if (proc)
        ::closedir(proc);
    return pids;
}

std::vector<std::string> visibleWindows(const std::string& display)
{
    const CommandResult found = xdotool(display, {"search", "--onlyvisible", "--name", "."});
    std::vector<std::string> ids;
    std::istringstream lines(found.output);
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

// Presses the key in the window itself: under XWayland the server's focus
// is the compositor's to give, and a key sent to the window arrives all the
// same.
void pressIn(const std::string& display, const std::string& id, const std::string& key)
{
    xdotool(display, {"key", "--window", id, key});
}

// Answers the "Quillon Alert" question with its default button and waits
// until none is left; false when none came or one stayed. A key that comes
// before the dialog is ready is lost, and a dialog may be shown again under a
// new window while it lays itself out: whatever is on screen is pressed
// again after a while.
bool answerQuestion(const std::string& display)
{
    if (waitForWindows(display, "Quillon Alert", kWait).empty())
        return false;
    std::map<std::string, std::chrono::steady_clock::time_point> pressed;
    auto goneSince = std::chrono::steady_clock::time_point::max();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    while (std::chrono::steady_clock::now() < end) {
        const auto now = std::chrono::steady_clock::now();
        const auto shown = waitForWindows(display, "Quillon Alert", 0);
        if (shown.empty()) {
            goneSince = std::min(goneSince, now);
            if (now - goneSince > std::chrono::milliseconds(700))
                return true;
        } else {
            goneSince = std::chrono::steady_clock::time_point::max();
            const auto last = pressed.find(shown.front());
            if (last == pressed.end()) {
                pressed[shown.front()] = now;
            } else if (now - last->second > std::chrono::milliseconds(300)) {
                last->second = now + std::chrono::milliseconds(1000);
                pressIn(display, shown.front(), "Return");
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// What one launch showed until it ended: the title of every window it
// opened, each answered the plain way once its title has settled (a
// question's default button, any other window closed by the standard quit),
// and again while it stays.
std::set<std::string> windowsUntilEnd(const std::string& display, const std::function<bool()>& running)
{
    struct Shown {
        std::string name;
        std::chrono::steady_clock::time_point since;
        std::chrono::steady_clock::time_point pressed;
    };
    std::map<std::string, Shown> windows;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    while (running() && std::chrono::steady_clock::now() < end) {
        const auto now = std::chrono::steady_clock::now();
        for (const std::string& id : visibleWindows(display)) {
            const std::string name = windowTitle(display, id);
            if (name.empty())
                continue;
            auto found = windows.find(id);
            if (found == windows.end() || found->second.name != name) {
                windows[id] = {name, now, {}};
                continue;
            }
            Shown& shown = found->second;
            const bool settled = now - shown.since > std::chrono::milliseconds(name == "Quillon Alert" ? 300 : 1000);
            if (settled && now - shown.pressed > std::chrono::milliseconds(1000)) {
                shown.pressed = now;
                pressIn(display, id, name == "Quillon Alert" ? "Return" : "ctrl+q");
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::set<std::string> seen;
    for (const auto& [id, shown] : windows)
        seen.insert(shown.name);
    return seen;
}

// The three items of every selection here: a leading "-", a newline, both
// quotes, "$", "*", a backquote, and bytes that are no UTF-8.
const std::vector<std::string> hostileNames = {"-rf $HOME", "new\nline 'single' \"double\"",
                                               std::string("star * `tick` \xff\xfe")};
// For the one convention that separates names by newline.
const std::vector<std::string> namesWithoutNewline = {"-rf $HOME", "'single' \"double\" `tick`",
                                                      std::string("star * \xff\xfe")};

class DesktopTest : public ::testing::Test, protected LaunchFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.running()) << "no Xvfb";
        ASSERT_EQ(run("test -x " + quote(installedProgram())).status, 0) << "cmake --install failed";
        run("mkdir -p " + quote(work));
    }

    // What a desktop component started by this user's desktop has around it.
    std::vector<std::pair<std::string, std::string>> desktopEnvironment(const std::string& display) const
    {
        return {{"DISPLAY", display},
                {"PATH", installedPrefix() + "/bin:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")}};
    }

    std::vector<std::string> makeItems(const std::vector<std::string>& names, bool folders = false)
    {
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            const std::string path = work + "/" + name;
            if (folders)
                run("mkdir " + quote(path) + " && echo inside > " + quote(path + "/inside"));
            else
                writeFile(path, "data of " + name);
            paths.push_back(path);
        }
        return paths;
    }

    const std::string work = home.path() + "/work";
};

// ---------------------------------------------------------------------------
// The launcher's actions, started by GIO as a dock or menu starts them, give
// exactly what holding their keys at launch gives.

struct LauncherActionCase {
    const char* action;
    std::vector<std::string> keys;
};

class LauncherActionTest : public DesktopTest, public ::testing::WithParamInterface<LauncherActionCase> {};

TEST_P(LauncherActionTest, GivesWhatItsKeysGive)
{
    const LauncherActionCase& c = GetParam();
    std::set<std::string> byKeys;
    {
        std::unique_ptr<Program> program;
        {
            HeldKeys held(x.display(), c.keys);
            program = std::make_unique<Program>(std::vector<std::string>{}, x.display());
            for (int waited = 0; waited < 5000 && program->running() && visibleWindows(x.display()).empty();
                 waited += 100)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        byKeys = windowsUntilEnd(x.display(), [&] { return program->running(); });
        ASSERT_TRUE(program->waitForExit(kWait));
        EXPECT_EQ(program->exitCode(), 0);
    }

    std::set<std::string> byAction;
    {
        std::vector<std::unique_ptr<ScopedEnvironment>> environment;
        for (const auto& [name, value] : desktopEnvironment(x.display()))
            environment.push_back(std::make_unique<ScopedEnvironment>(name, value.c_str()));
        GDesktopAppInfo* launcher =
            g_desktop_app_info_new_from_filename((installedPrefix() + "/share/applications/org.quillon.quillon.desktop").c_str());
        ASSERT_NE(launcher, nullptr);
        g_desktop_app_info_launch_action(launcher, c.action, nullptr);
        g_object_unref(launcher);
        std::set<int> copies;
        for (int waited = 0; waited < kWait && copies.empty(); waited += 20) {
            copies = runningCopiesOf(installedProgram());
            if (copies.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A copy that quits at once may be gone before it is seen; what it
        // showed is then nothing, as for a plain double-click.
        byAction = windowsUntilEnd(x.display(), [&] { return !runningCopiesOf(installedProgram()).empty(); });
        EXPECT_TRUE(runningCopiesOf(installedProgram()).empty()) << "the launched copy did not end";
    }
    EXPECT_EQ(byAction, byKeys) << c.action;
}

INSTANTIATE_TEST_SUITE_P(Actions, LauncherActionTest,
                         ::testing::Values(LauncherActionCase{"open-trash", {}},
                                           LauncherActionCase{"empty-trash", {"ctrl"}},
                                           LauncherActionCase{"extras", {"ctrl", "shift"}},
                                           LauncherActionCase{"about", {"ctrl", "alt"}}),
                         [](const auto& info) {
                             std::string name = info.param.action;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Files dropped on the launcher reach the program through GIO's %F as
// exactly those files, and land in the Trash.
TEST_F(DesktopTest, DropOnTheLauncherTrashesExactlyThoseItems)
{
    const std::vector<std::string> paths = makeItems(hostileNames);
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    for (const auto& [name, value] : desktopEnvironment(x.display()))
        environment.push_back(std::make_unique<ScopedEnvironment>(name, value.c_str()));
    GDesktopAppInfo* launcher =
        g_desktop_app_info_new_from_filename((installedPrefix() + "/share/applications/org.quillon.quillon.desktop").c_str());
    ASSERT_NE(launcher, nullptr);
    GList* files = nullptr;
    for (const std::string& path : paths)
        files = g_list_append(files, g_file_new_for_path(path.c_str()));
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(launcher), files, nullptr, nullptr));
    g_list_free_full(files, g_object_unref);
    g_object_unref(launcher);

    for (int waited = 0; waited < kWait; waited += 100) {
        if (std::none_of(paths.begin(), paths.end(), [](const std::string& p) { return exists(p); }) &&
            runningCopiesOf(installedProgram()).empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_FALSE(exists(paths[i]));
        EXPECT_EQ(readFile(home.homeTrash() + "/files/" + hostileNames[i]), "data of " + hostileNames[i]);
        EXPECT_EQ(trashedFrom(home.homeTrash() + "/info/" + hostileNames[i] + ".trashinfo"), paths[i]);
    }
}

// ---------------------------------------------------------------------------
// Every file manager's action, run as that file manager runs it.

enum class Road {
    NemoAction,
    NemoVolumeAction,
    DolphinServiceMenu,
    DolphinVolumeServiceMenu,
    ThunarAction,
    NautilusScript,
    CajaScript,
    NautilusScriptGivenURIs,
    NautilusSearchView,
    ScriptEnvironmentOnly,
};

struct RoadCase {
    const char* label;
    Road road;
    bool folders;
};

class FileManagerTest : public DesktopTest, public ::testing::WithParamInterface<RoadCase> {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure())
            return;
        // The per-user actions, as the user puts them in, with Thunar
        // installed: its default actions are where Thunar keeps them.
        const std::string system = home.path() + "/xdg";
        run("mkdir -p " + quote(system + "/Thunar"));
        writeFile(system + "/Thunar/uca.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>utilities-terminal</icon>\n"
                  "\t<name>Open Terminal Here</name>\n\t<unique-id>1-1</unique-id>\n"
                  "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
                  "\t<patterns>*</patterns>\n\t<startup-notify/>\n\t<directories/>\n</action>\n</actions>\n");
        const CommandResult installed = run("XDG_CONFIG_DIRS=" + quote(system) + " " +
                                            quote(installedPrefix() + "/bin/quillon-file-manager-actions") + " install");
        ASSERT_EQ(installed.status, 0) << installed.output;
    }

    std::unique_ptr<Started> runAs(Road road, const std::vector<std::string>& paths)
    {
        const auto environment = desktopEnvironment(x.display());
        std::vector<std::string> uris;
        for (const std::string& path : paths)
            uris.push_back(uriOf(path));
        switch (road) {
        case Road::NemoAction:
        case Road::NemoVolumeAction: {
            // Nemo puts each URI in the quotes the action asks for, in place
            // of %U, and splits the line as a shell would.
            const std::string file = installedPrefix() + "/share/nemo/actions/" +
                                     (road == Road::NemoAction ? "quillon.nemo_action" : "quillon-volume.nemo_action");
            std::string line = keyFileString(file, "Nemo Action", "Exec");
            EXPECT_EQ(keyFileString(file, "Nemo Action", "Quote"), "double");
            std::string list;
            for (const std::string& uri : uris)
                list += (list.empty() ? "\"" : " \"") + uri + "\"";
            const std::size_t at = line.find("%U");
            EXPECT_NE(at, std::string::npos) << line;
            line.replace(at, 2, list);
            return std::make_unique<Started>(parsedCommandLine(line), home.path(), environment);
        }
        case Road::DolphinServiceMenu:
        case Road::DolphinVolumeServiceMenu: {
            // KIO splits the Exec line and puts each selected local file in
            // place of %U as an argument of its own: its plain path, as
            // Dolphin gives it.
            const bool volume = road == Road::DolphinVolumeServiceMenu;
            const std::string file =
                installedPrefix() + "/share/kio/servicemenus/" + (volume ? "quillon-volume.desktop" : "quillon.desktop");
            const std::string group =
                volume ? "Desktop Action volume-actions" : "Desktop Action delete-shred-force-delete";
            std::vector<std::string> argv;
            for (const std::string& word : parsedCommandLine(keyFileString(file, group.c_str(), "Exec"))) {
                if (word == "%U")
                    argv.insert(argv.end(), paths.begin(), paths.end());
                else
                    argv.push_back(word);
            }
            return std::make_unique<Started>(argv, home.path(), environment);
        }
        case Road::ThunarAction:
            return runThunarAction(paths, work);
        case Road::NautilusScript:
        case Road::CajaScript:
        case Road::NautilusScriptGivenURIs:
        case Road::NautilusSearchView:
        case Road::ScriptEnvironmentOnly: {
            // The scripts run in the folder shown, with the selected names as
            // arguments, and the selection again in newline-separated
            // variables. Where the items are not in the folder shown (GNOME
            // Files' search results, Recent, Starred) the arguments are their
            // absolute paths and the script runs in the home folder; URIs
            // come only for items that have no local path.
            const bool caja = road == Road::CajaScript;
            const std::string prefix = caja ? "CAJA" : "NAUTILUS";
            const std::string script = (caja ? home.configHome() + "/caja/scripts/"
                                             : home.dataHome() + "/nautilus/scripts/") +
                                       "Delete, shred or force-delete with Quillon…";
            std::string pathList, uriList;
            std::vector<std::string> argv{script};
            for (std::size_t i = 0; i < paths.size(); ++i) {
                pathList += paths[i] + "\n";
                uriList += uris[i] + "\n";
                if (road == Road::NautilusScriptGivenURIs)
                    argv.push_back(uris[i]);
                else if (road == Road::NautilusSearchView)
                    argv.push_back(paths[i]);
                else if (road != Road::ScriptEnvironmentOnly)
                    argv.push_back(paths[i].substr(paths[i].rfind('/') + 1));
            }
            auto withSelection = environment;
            withSelection.emplace_back(prefix + "_SCRIPT_SELECTED_FILE_PATHS", pathList);
            withSelection.emplace_back(prefix + "_SCRIPT_SELECTED_URIS", uriList);
            withSelection.emplace_back(prefix + "_SCRIPT_CURRENT_URI",
                                       road == Road::NautilusSearchView ? "x-nautilus-search://1/" : uriOf(work));
            const bool elsewhere = road == Road::NautilusScriptGivenURIs || road == Road::NautilusSearchView;
            return std::make_unique<Started>(argv, elsewhere ? home.path() : work, withSelection);
        }
        }
        return nullptr;
    }

    // Thunar quotes each path for the shell in place of %F (the first in
    // place of %f) and runs the delete action's line with /bin/sh in
    // folder: for selected items the folder that holds them, for the menu
    // of a folder's background the folder shown, which is then the one item.
    std::unique_ptr<Started> runThunarAction(const std::vector<std::string>& paths, const std::string& folder)
    {
        const std::string actions = readFile(home.configHome() + "/Thunar/uca.xml");
        std::smatch found;
        const std::regex ours("<unique-id>quillon-delete</unique-id>\\s*<command>([^<]*)</command>");
        EXPECT_TRUE(std::regex_search(actions, found, ours)) << actions;
        std::string line = found[1];
        for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
            for (std::size_t at; (at = line.find(entity)) != std::string::npos;)
                line.replace(at, entity.size(), character);
        }
        std::string list;
        for (const std::string& path : paths)
            list += (list.empty() ? "" : " ") + shellQuoted(path);
        const std::string first = shellQuoted(paths.empty() ? std::string() : paths.front());
        // Thunar puts the quoted paths for %f and %F, "%" for "%%", and
        // drops a "%" before any other character together with it.
        for (std::size_t at = 0; (at = line.find('%', at)) != std::string::npos;) {
            const char code = at + 1 < line.size() ? line[at + 1] : '\0';
            const std::string by = code == 'F' ? list : code == 'f' ? first : code == '%' ? "%" : "";
            line.replace(at, code ? 2 : 1, by);
            at += by.size();
        }
        return std::make_unique<Started>(std::vector<std::string>{"/bin/sh", "-c", line}, folder,
                                         desktopEnvironment(x.display()));
    }

    // The launch asks the Ctrl-drop question, which is answered "Delete";
    // any message after it gets its default button. The launch's exit
    // status comes back.
    int deleteThroughTheCtrlDropQuestion(Started& launch)
    {
        EXPECT_FALSE(waitForQuestion(kWait).empty()) << "no Ctrl-drop question";
        // "D:Cancel|Shred|Delete|Force Delete": Cancel has the focus.
        pressKeys(x.display(), {"Tab", "Tab", "space"});
        while (launch.running() && !waitForWindows(x.display(), "Quillon Alert", 2000).empty())
            answerQuestion(x.display());
        EXPECT_TRUE(launch.waitForExit(kWait));
        return launch.exitCode();
    }

    // Names that a command line split at spaces, quotes or newlines, or a
    // "*" expanded, would reach instead of the selected items.
    std::vector<std::string> makeBystanders()
    {
        std::vector<std::string> paths;
        for (const char* name : {"-rf", "$HOME", "new", "line", "'single'", "\"double\"", "star", "*", "`tick`",
                                 "other"})
            paths.push_back(makeItems({name}).front());
        return paths;
    }
};

TEST_P(FileManagerTest, DeleteThroughTheCtrlDropQuestionDeletesExactlyTheThree)
{
    const RoadCase& c = GetParam();
    const std::vector<std::string> bystanders = makeBystanders();
    const std::vector<std::string> paths =
        makeItems(c.road == Road::ScriptEnvironmentOnly ? namesWithoutNewline : hostileNames, c.folders);
    std::unique_ptr<Started> launch = runAs(c.road, paths);
    EXPECT_EQ(deleteThroughTheCtrlDropQuestion(*launch), 0);
    for (const std::string& path : paths)
        EXPECT_FALSE(exists(path)) << path;
    for (const std::string& path : bystanders)
        EXPECT_TRUE(exists(path)) << path;
    EXPECT_EQ(run("find " + quote(home.homeTrash()) + " -mindepth 2 2>/dev/null").output, "")
        << "deleted, not trashed";
}

TEST_P(FileManagerTest, EmptySelectionDoesNothing)
{
    std::unique_ptr<Started> launch = runAs(GetParam().road, {});
    ASSERT_TRUE(launch->waitForExit(kWait));
    EXPECT_EQ(launch->exitCode(), 0);
    EXPECT_TRUE(visibleWindows(x.display()).empty());
}

// The volume actions take mounted volumes only: anything else is told and
// left alone, and nothing else is offered for it.
class VolumeRoadTest : public FileManagerTest {};

TEST_P(VolumeRoadTest, AFolderIsToldItIsNoVolumeAndLeftAlone)
{
    const std::vector<std::string> paths = makeItems({"plain folder", "plain file"}, true);
    std::unique_ptr<Started> launch = runAs(GetParam().road, paths);
    EXPECT_FALSE(waitForQuestion(kWait).empty()) << "nothing was told";
    // "D:OK" of the note; the Ctrl-drop question would take Return as Cancel.
    pressKeys(x.display(), {"Return"});
    ASSERT_TRUE(launch->waitForExit(kWait));
    EXPECT_EQ(launch->exitCode(), 1) << "items left alone are a failure";
    for (const std::string& path : paths)
        EXPECT_EQ(readFile(path + "/inside"), "inside\n") << path;
}

TEST_P(VolumeRoadTest, EmptySelectionDoesNothing)
{
    std::unique_ptr<Started> launch = runAs(GetParam().road, {});
    ASSERT_TRUE(launch->waitForExit(kWait));
    EXPECT_EQ(launch->exitCode(), 0);
    EXPECT_TRUE(visibleWindows(x.display()).empty());
}

INSTANTIATE_TEST_SUITE_P(VolumeRoads, VolumeRoadTest,
                         ::testing::Values(RoadCase{"NemoVolumeAction", Road::NemoVolumeAction, true},
                                           RoadCase{"DolphinVolumeServiceMenu", Road::DolphinVolumeServiceMenu, true}),
                         [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Roads, FileManagerTest,
    ::testing::Values(RoadCase{"NemoAction", Road::NemoAction, false},
                      RoadCase{"DolphinServiceMenu", Road::DolphinServiceMenu, false},
                      RoadCase{"ThunarAction", Road::ThunarAction, true},
                      RoadCase{"NautilusScript", Road::NautilusScript, false},
                      RoadCase{"CajaScript", Road::CajaScript, true},
                      RoadCase{"NautilusScriptGivenURIs", Road::NautilusScriptGivenURIs, false},
                      RoadCase{"NautilusSearchView", Road::NautilusSearchView, true},
                      RoadCase{"ScriptEnvironmentOnly", Road::ScriptEnvironmentOnly, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Items not there when the action comes (removed since they were selected,
// or named by a file manager that could not name them: Dolphin passes U+FFFD
// for bytes that are not UTF-8) were not deleted as asked: the question is
// asked as for any selection, then each is noted and told, and the status
// says so; nothing else is touched.
TEST_F(FileManagerTest, MissingSelectionIsToldAndNothingElseIsTouched)
{
    if (const std::string why = SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    SystemLog log;
    const std::vector<std::string> bystanders = makeBystanders();
    std::vector<std::string> paths = makeItems(hostileNames);
    for (const std::string& path : paths)
        ::unlink(path.c_str());
    paths.push_back(work + "/bad\xEF\xBF\xBD\xEF\xBF\xBDutf8");
    std::unique_ptr<Started> launch = runAs(Road::NemoAction, paths);
    EXPECT_EQ(deleteThroughTheCtrlDropQuestion(*launch), 1);
    for (const std::string& path : bystanders)
        EXPECT_TRUE(exists(path)) << path;
    const std::string prefix = "quillon[" + std::to_string(launch->pid()) + "]: not handled as asked: ";
    const std::vector<std::string> lines = log.messages();
    for (const std::string& path : paths) {
        // The log keeps a line per message: a name with a newline spans two.
        if (path.find('\n') != std::string::npos)
            continue;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(prefix + path + ": no such file or folder") != std::string::npos;
        })) << "the system log does not name " << path;
    }
}

// An item given twice is deleted once; its second turn finds it taken by the
// first, which is no failure.
TEST_F(FileManagerTest, AnItemGivenTwiceIsDeletedOnceAndIsNoFailure)
{
    const std::vector<std::string> paths = makeItems({"twice"});
    std::unique_ptr<Started> launch = runAs(Road::ThunarAction, {paths[0], paths[0]});
    EXPECT_EQ(deleteThroughTheCtrlDropQuestion(*launch), 0);
    EXPECT_FALSE(exists(paths[0]));
}

// Thunar offers its actions in the menu of a folder's background too, and
// gives them the folder shown, run in that folder. Nothing was selected
// there: the delete action asks nothing and the folder stays.
TEST_F(FileManagerTest, ThunarBackgroundMenuLeavesTheFolderShownAlone)
{
    const std::vector<std::string> inside = makeItems({"kept"});
    for (const std::string& shown : {work, home.path(), std::string("/")}) {
        std::unique_ptr<Started> launch = runThunarAction({shown}, shown);
        ASSERT_TRUE(launch->waitForExit(kWait)) << shown << ": something was asked";
        EXPECT_EQ(launch->exitCode(), 0) << shown;
        EXPECT_TRUE(visibleWindows(x.display()).empty()) << shown;
        EXPECT_TRUE(exists(inside.front())) << shown;
    }
}

// A selected link that leads to the folder shown (`ln -s . here`) is an
// item of that folder like any other: the question comes, and "Delete"
// takes the link alone.
TEST_F(FileManagerTest, ThunarSelectedLinkToTheFolderShownIsThatLink)
{
    const std::vector<std::string> inside = makeItems({"kept"});
    const std::string link = work + "/here";
    ASSERT_EQ(::symlink(".", link.c_str()), 0);
    std::unique_ptr<Started> launch = runThunarAction({link}, work);
    EXPECT_EQ(deleteThroughTheCtrlDropQuestion(*launch), 0);
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link stayed";
    EXPECT_TRUE(exists(inside.front())) << "what the link leads to was touched";
}

// URIs of places that are not local files are told and left alone; a
// selection of nothing else then ends there.
TEST_F(FileManagerTest, URIsOfOtherPlacesAreToldAndFail)
{
    if (const std::string why = SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    SystemLog log;
    Started launch({"quillon", "--launch-keys=ctrl", "--selection", "--uris", "--", "sftp://host/x", "trash:///y"},
                   home.path(), desktopEnvironment(x.display()));
    EXPECT_TRUE(answerQuestion(x.display()));
    ASSERT_TRUE(launch.waitForExit(kWait));
    EXPECT_EQ(launch.exitCode(), 1);
    int noted = 0;
    for (const std::string& line : log.messages())
        noted += line.find("sftp://host/x: not a file on this computer") != std::string::npos ||
                 line.find("trash:///y: not a file on this computer") != std::string::npos;
    EXPECT_EQ(noted, 2);
}

// A command line the program cannot follow is told on standard error, as a
// terminal tool does (status 2, no window), and nothing is done.
TEST_F(DesktopTest, UnknownKeysAreToldAndNothingIsDone)
{
    const std::vector<std::string> paths = makeItems({"kept"});
    Started launch({"quillon", "--launch-keys=cmd", "--", paths[0]}, work, desktopEnvironment(x.display()));
    ASSERT_TRUE(launch.waitForExit(kWait));
    EXPECT_TRUE(waitForWindows(x.display(), "Quillon Alert", 0).empty());
    EXPECT_EQ(launch.exitCode(), 2);
    EXPECT_TRUE(exists(paths[0]));
}

// ---------------------------------------------------------------------------
// A Wayland session: Weston headless with XWayland, and the environment such a
// session sets. Keys held through XTEST are visible to XWayland, a real
// keyboard's are not: the program decides from the session and ignores them.

class WaylandTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure())
            return;
        weston = std::make_unique<WaylandCompositor>(home.path() + "/.run");
        ASSERT_TRUE(weston->running()) << weston->failure();
        sessionType = std::make_unique<ScopedEnvironment>("XDG_SESSION_TYPE", "wayland");
        socket = std::make_unique<ScopedEnvironment>("WAYLAND_DISPLAY", weston->socket().c_str());
    }
    void TearDown() override
    {
        socket.reset();
        sessionType.reset();
        weston.reset();
    }

    std::string settings() const { return readFile(settingsPath()); }

    std::unique_ptr<WaylandCompositor> weston;
    std::unique_ptr<ScopedEnvironment> sessionType;
    std::unique_ptr<ScopedEnvironment> socket;
};

TEST_F(WaylandTest, CtrlDropIsADropToTheTrashAndTheFirstTellsWhereTheActionsAre)
{
    const std::vector<std::string> paths = makeItems({"first", "second"});
    {
        std::unique_ptr<Program> program;
        {
            HeldKeys ctrl(weston->display(), {"ctrl"});
            program = std::make_unique<Program>(std::vector<std::string>{paths[0]}, weston->display());
            ASSERT_FALSE(waitForWindows(weston->display(), "Quillon Alert", kWait).empty())
                << "the first launch did not tell where the actions are";
        }
        EXPECT_TRUE(answerQuestion(weston->display()));
        ASSERT_TRUE(program->waitForExit(kWait));
        EXPECT_EQ(program->exitCode(), 0);
    }
    EXPECT_FALSE(exists(paths[0]));
    EXPECT_EQ(readFile(home.homeTrash() + "/files/first"), "data of first");
    EXPECT_NE(settings().find("WaylandNoticeFlag\rtrue\r"), std::string::npos) << settings();

    // Told once: the next Ctrl-drop trashes without a word.
    {
        HeldKeys ctrl(weston->display(), {"ctrl"});
        Program program({paths[1]}, weston->display());
        ASSERT_TRUE(program.waitForExit(kWait)) << "the second launch asked something";
        EXPECT_EQ(program.exitCode(), 0);
    }
    EXPECT_EQ(readFile(home.homeTrash() + "/files/second"), "data of second");
}

// The launcher's and the file managers' actions name their keys, so they work
// in a Wayland session as anywhere, and need no notice.
TEST_F(WaylandTest, ActionsWorkAndNeedNoNotice)
{
    const auto environment = desktopEnvironment(weston->display());
    {
        Started emptyTrash({"quillon", "--launch-keys=ctrl", "--"}, home.path(), environment);
        const std::set<std::string> shown =
            windowsUntilEnd(weston->display(), [&] { return emptyTrash.running(); });
        EXPECT_EQ(shown, std::set<std::string>{"Quillon Alert"}) << "one question: empty the trash";
        ASSERT_TRUE(emptyTrash.waitForExit(kWait));
        EXPECT_EQ(emptyTrash.exitCode(), 0);
    }
    {
        const std::vector<std::string> paths = makeItems({"selected"});
        Started selection({"quillon", "--launch-keys=ctrl", "--selection", "--", paths[0]}, work, environment);
        EXPECT_TRUE(answerQuestion(weston->display()));
        ASSERT_TRUE(selection.waitForExit(kWait));
        EXPECT_EQ(selection.exitCode(), 0);
        EXPECT_TRUE(exists(paths[0])) << "Cancel in the Ctrl-drop question leaves it; the Trash would not";
        EXPECT_FALSE(exists(home.homeTrash() + "/files/selected"));
    }
    EXPECT_EQ(settings().find("WaylandNoticeFlag"), std::string::npos);
}

// Where Qt's Wayland platform is installed, Qt would make the windows native
// Wayland ones; they go through XWayland, placed as they are designed, and
// the programs the launch starts are left to choose their own.
TEST_F(WaylandTest, WindowsGoThroughXWayland)
{
    const auto environment = desktopEnvironment(weston->display());
    Started emptyTrash({"quillon", "--launch-keys=ctrl", "--"}, home.path(), environment);
    ASSERT_FALSE(waitForWindows(weston->display(), "Quillon Alert", kWait).empty()) << "the question is no X window";
    const std::string maps = readFile("/proc/" + std::to_string(emptyTrash.pid()) + "/maps");
    EXPECT_NE(maps.find("libqxcb"), std::string::npos) << "not on Qt's X platform";
    EXPECT_EQ(maps.find("libqwayland"), std::string::npos) << "a native Wayland client";
    const std::string environ = readFile("/proc/" + std::to_string(emptyTrash.pid()) + "/environ");
    EXPECT_EQ(environ.find("QT_QPA_PLATFORM="), std::string::npos) << "the choice would reach what it starts";
    EXPECT_TRUE(answerQuestion(weston->display()));
    ASSERT_TRUE(emptyTrash.waitForExit(kWait));
    EXPECT_EQ(emptyTrash.exitCode(), 0);
}

// A Wayland session's environment with a plain X server for display: the keys
// are readable there, and Ctrl takes the Ctrl-drop road as under X11.
TEST_F(DesktopTest, WaylandEnvironmentOnAPlainXServerReadsTheKeys)
{
    ScopedEnvironment sessionType("XDG_SESSION_TYPE", "wayland");
    ScopedEnvironment socket("WAYLAND_DISPLAY", "wayland-nowhere");
    const std::vector<std::string> paths = makeItems({"kept"});
    std::unique_ptr<Program> program;
    {
        HeldKeys ctrl(x.display(), {"ctrl"});
        program = std::make_unique<Program>(std::vector<std::string>{paths[0]}, x.display());
        EXPECT_FALSE(waitForWindows(x.display(), "Quillon Alert", kWait).empty());
    }
    EXPECT_TRUE(answerQuestion(x.display()));
    ASSERT_TRUE(program->waitForExit(kWait));
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_TRUE(exists(paths[0])) << "Cancel in the Ctrl-drop question leaves it; the Trash would not";
    EXPECT_FALSE(exists(home.homeTrash() + "/files/kept"));
    EXPECT_EQ(readFile(settingsPath()).find("WaylandNoticeFlag"), std::string::npos);
}

} // namespace
