// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Scripts.h"

#include "platform/Failures.h"
#include "platform/LibraryModule.h"
#include "platform/Text.h"
#include "platform/FileIO.h"
#include "platform/FileURI.h"
#include "platform/FolderItem.h"
#include "platform/FolderState.h"
#include "platform/System.h"
#include "platform/Trash.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unordered_set>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon::Scripts {
namespace {

std::shared_ptr<const std::vector<std::string>>& launchItems()
{
    static std::shared_ptr<const std::vector<std::string>> items = std::make_shared<const std::vector<std::string>>();
    return items;
}


// A mover writes the info file first and renames the item a moment after
// it; an info file this young may belong to a move under way. One dated far
// ahead carries an expiry stamp of automatic deletion and is no younger for it.
bool recentlyWritten(const FolderItem& infoFile)
{
    const std::optional<Moment> written = infoFile.ModificationDate();
    if (!written)
        return false;
    const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const std::int64_t age = SecondsOf(now) - SecondsOf(*written);
    return age > -5 && age < 5;
}

// The size cache of a trash directory (freedesktop Trash 1.0): one line per
// folder in files/: "size mtime percent-encoded-name". A line whose folder
// is gone is stale. False when a stale line could not be removed.
bool pruneDirectorySizes(const TrashDirectory& trash)
{
    const std::string cachePath = trash.top.PosixPath() + "/directorysizes";
    std::ifstream in(cachePath, std::ios::binary);
    if (!in)
        return true;
    std::string kept;
    bool changed = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string size, mtime, encodedName;
        fields >> size >> mtime >> encodedName;
        const std::optional<std::string> name = PercentDecoded(encodedName);
        const FolderItem folder = name && name->find('/') == std::string::npos ? trash.files.Child(*name) : FolderItem();
        Status unknown;
        if (encodedName.empty() || folder.IsNone() || TrashItemKnownGone(folder, unknown)) {
            changed = true;
            continue;
        }
        kept += line + "\n";
    }
    in.close();
    if (!changed)
        return true;
    // Replaced whole, as the trash specification asks of writers of this file.
    FileReplacement replacement{trash.top.Child("directorysizes")};
    return replacement.Open() && replacement.Write(kept) && replacement.Commit();
}

// The name of a folder's entry as listed (its path's last part), without
// asking the file system again.
std::string entryName(const FolderItem& entry)
{
    const std::string& path = entry.PosixPath();
    return path.substr(path.rfind('/') + 1);
}

// Removes the records whose item is known gone from files/. With
// sparingRecent, a young one stays: it may belong to a move under way.
// False when such a record stayed, or files/ could not be read (then every
// record stays).
bool removeRecordsOfMissingItems(const TrashDirectory& trash, bool sparingRecent)
{
    const FolderItem& info = trash.info;
    if (!info.Directory())
        return true;
    // One listing of files/ answers for most records; a record whose item it
    // does not show is looked at again before it goes (the item may have
    // arrived since).
    std::vector<std::string> listed;
    if (!ListTrashItems(trash, listed))
        return false;
    const std::unordered_set<std::string> items(listed.begin(), listed.end());
    bool allGone = true;
    const std::vector<FolderItem> records = info.Children();
    for (auto entry = records.rbegin(); entry != records.rend(); ++entry) {
        const std::string name = entryName(*entry);
        const std::optional<std::string> itemName = TrashItemNameOfRecord(name);
        if (!itemName || items.count(*itemName) != 0)
            continue;
        // No item can have the name of "." or "..": such a record is no one's.
        const FolderItem item = trash.files.Child(*itemName);
        Status unknown;
        if (!item.IsNone() && !TrashItemKnownGone(item, unknown)) {
            if (!unknown) {
                Failures::NoteOnce(item.PosixPath(), "could not be looked at, so its record stays (" +
                                                         unknown.reason() + ")");
                allGone = false;
            }
            continue;
        }
        if (sparingRecent && recentlyWritten(*entry))
            allGone = false;
        else if (!entry->Delete())
            allGone = false;
    }
    return allGone;
}

// True when the trash holds no orphan record and no stale size line.
bool tidy(const TrashDirectory& trash)
{
    RecoverTrashRecordsSetAside(trash);
    const bool recordsTidy = removeRecordsOfMissingItems(trash, true);
    return pruneDirectorySizes(trash) && recordsTidy;
}

// Everything whose change may leave the trash untidy: an item leaving
// files/, a record arriving in info/, the size cache rewritten.
std::string stateOf(const TrashDirectory& trash)
{
    return ToText(FolderStateOf(trash.info.PosixPath())) + " " + ToText(FolderStateOf(trash.files.PosixPath())) +
           " " + ToText(FolderStateOf(trash.top.PosixPath() + "/directorysizes"));
}

bool settled(const TrashDirectory& trash, std::int64_t nowNs)
{
    for (const std::string& path :
         {trash.info.PosixPath(), trash.files.PosixPath(), trash.top.PosixPath() + "/directorysizes"}) {
        if (!Settled(FolderStateOf(path), path, nowNs))
            return false;
    }
    return true;
}

FolderItem tidiedTrashesFile()
{
    return CacheHomeFolder().Child("quillon").Child("tidied-trashes");
}

// Each line: a trash directory's path, percent-encoded, a tab, and its state
// when it was last found tidy.
std::map<std::string, std::string> readTidiedTrashes(std::string& text)
{
    std::map<std::string, std::string> tidied;
    std::ifstream in(tidiedTrashesFile().PosixPath(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        text += line + "\n";
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            tidied[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return tidied;
}

Status makePrivateFolder(const FolderItem& folder)
{
    if (::mkdir(folder.PosixPath().c_str(), 0700) == 0 || errno == EEXIST)
        return Status::ok();
    return Status::fromErrno(folder.PosixPath());
}

// Losing this file only costs the next quit a walk; a failure here is no
// item left undone.
void writeTidiedTrashes(const std::string& text)
{
    const FolderItem file = tidiedTrashesFile();
    (void)makePrivateFolder(CacheHomeFolder());
    if (!makePrivateFolder(file.Parent()))
        return;
    // What a launch killed while writing it left beside it.
    FileReplacement::RemoveLeftovers(file);
    FileReplacement replacement{file};
    if (replacement.Open() && replacement.Write(text))
        (void)replacement.Commit();
}

// A line in the words a file manager's scripting would use: the item's class
// ("class alia" for a link), then its path percent-encoded, so that a name
// holding those words (or a line break) never reads as another line's class.
std::string describeLaunchItem(const std::string& path)
{
    const FolderItem item(path);
    std::string itemClass = "docf";
    if (item.IsSymlink())
        itemClass = "alia";
    else if (item.IsMountedVolume())
        itemClass = "cdis";
    else if (item.Directory())
        itemClass = "cfol";
    else if (!item.Exists())
        itemClass = "none";
    return "class " + itemClass + ", path " +
           PercentEncodedPath(path);
}

// The command's arguments as a program's argv (the strings stay the caller's).
std::vector<char*> argvOf(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// How a command run by runWithinTime ended, with its words for a message
// ("status 2", "not found").
struct RunOutcome {
    enum Kind { Succeeded, Failed, StillRunning } kind;
    std::string detail;
};

// Runs the command (found on PATH; each argument one literal word, its
// output discarded) and waits for it at most the time. One still running
// then is killed (a failure), or with leaveRunning left to run: it started
// in a session of its own, so that a signal to this program's terminal
// misses it.
RunOutcome runWithinTime(const std::vector<std::string>& command, int milliseconds, bool leaveRunning)
{
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The child starts with no signal blocked and each at its default
    // action, whatever this program set for itself.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              (leaveRunning ? POSIX_SPAWN_SETSID : 0));
    std::vector<char*> argv = argvOf(command);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return {RunOutcome::Failed, failed == ENOENT ? "not found" : std::strerror(failed)};

    // Told when it ends through a descriptor of the process, where the
    // system has them; else by looking every few milliseconds.
    const int processFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    RunOutcome outcome{RunOutcome::Failed, "lost"};
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                outcome = {RunOutcome::Succeeded, {}};
            else if (WIFEXITED(status))
                outcome = {RunOutcome::Failed, "status " + std::to_string(WEXITSTATUS(status))};
            else
                outcome = {RunOutcome::Failed, "ended by signal " + std::to_string(WTERMSIG(status))};
            break;
        }
        if (ended < 0 && errno != EINTR)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            if (leaveRunning) {
                outcome = {RunOutcome::StillRunning, {}};
                break;
            }
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            outcome = {RunOutcome::Failed, "no answer within " + std::to_string(milliseconds / 1000) + " s"};
            break;
        }
        if (processFd >= 0) {
            pollfd watched {processFd, POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(left));
        } else {
            ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, 10)));
        }
    }
    if (processFd >= 0)
        ::close(processFd);
    return outcome;
}

} // namespace

void SetLaunchItems(std::vector<std::string> paths)
{
    HoldLaunchItems(std::make_shared<const std::vector<std::string>>(std::move(paths)));
}

void HoldLaunchItems(std::shared_ptr<const std::vector<std::string>> paths)
{
    launchItems() = paths ? std::move(paths) : std::make_shared<const std::vector<std::string>>();
}

const std::vector<std::string>& LaunchItems() { return *launchItems(); }

std::shared_ptr<const std::vector<std::string>> HeldLaunchItems() { return launchItems(); }

void EmptyQuillon()
{
    for (const TrashDirectory& trash : AllTrashDirectories()) {
        // A files/ folder that cannot be read keeps what it holds and every
        // record (noted where it was listed).
        std::vector<std::string> names;
        if (!ListTrashItems(trash, names))
            continue;
        for (auto name = names.rbegin(); name != names.rend(); ++name)
            LibraryModule::DeleteAnyFolderItem(trash.files.Child(*name));
        // An item that could not be deleted (a locked file) keeps its record,
        // so that it can still be listed and restored.
        removeRecordsOfMissingItems(trash, false);
        (void)trash.top.Child("directorysizes").Delete();
    }
}

std::string OpenQuillon()
{
    // The file manager's own view of every trash, where GIO offers it (it
    // needs the desktop's virtual file systems); else the home trash's
    // folder. xdg-open may run the file manager itself until the user closes
    // it: one that has not failed within its time has taken the folder.
    constexpr int takingTime = 5000;
    const RunOutcome gio = runWithinTime({"gio", "open", "trash:///"}, takingTime, false);
    if (gio.kind == RunOutcome::Succeeded)
        return {};
    std::string reason = "no file manager opened it (gio open trash:///: " + gio.detail;
    const TrashDirectory home = TrashDirectoryFor(DataHomeFolder(), true);
    if (home.files.IsNone()) {
        reason += "), and the home folder's Trash could not be found";
    } else {
        const RunOutcome folder = runWithinTime({"xdg-open", home.files.PosixPath()}, takingTime, true);
        if (folder.kind != RunOutcome::Failed)
            return {};
        reason += "; xdg-open " + Text::OneLine(home.files.PosixPath()) + ": " + folder.detail + ")";
    }
    Failures::Note("the Trash", reason);
    return reason;
}

std::string quillonaliaspath()
{
    std::string text;
    for (const std::string& path : *launchItems())
        text += describeLaunchItem(path) + "\n";
    return text;
}

void QuillonCleanup()
{
    for (const TrashDirectory& trash : AllTrashDirectories())
        (void)tidy(trash);
}

void QuillonCleanupWhereChanged(std::int64_t nowNs)
{
    std::string oldText;
    const std::map<std::string, std::string> tidied = readTidiedTrashes(oldText);
    std::string newText;
    for (const TrashDirectory& trash : AllTrashDirectories()) {
        const std::string key = PercentEncodedPath(trash.top.PosixPath());
        const std::string before = stateOf(trash);
        if (const auto known = tidied.find(key); known != tidied.end() && known->second == before) {
            newText += key + "\t" + before + "\n";
            continue;
        }
        const bool nothingLeft = tidy(trash);
        // Remembered only when no one changed the trash during the walk (this
        // walk included) and any later change is sure to alter its times.
        if (nothingLeft && stateOf(trash) == before && settled(trash, nowNs))
            newText += key + "\t" + before + "\n";
    }
    if (newText != oldText)
        writeTidiedTrashes(newText);
}

std::string Run(int resourceId, const std::vector<std::string>& arguments)
{
    // Every script of the program runs without arguments; they are accepted
    // for the runner's contract and not used.
    (void)arguments;
    switch (resourceId) {
    case 170:
        EmptyQuillon();
        return {};
    case 171:
        OpenQuillon();
        return {};
    case 173:
        return quillonaliaspath();
    case 174:
        QuillonCleanup();
        return {};
    default:
        throw std::invalid_argument("no script with id " + std::to_string(resourceId));
    }
}

std::string Run(const std::string& name, const std::vector<std::string>& arguments)
{
    static const std::pair<const char*, int> scripts[] = {
        {"EmptyQuillon", 170}, {"OpenQuillon", 171}, {"quillonaliaspath", 173}, {"QuillonCleanup", 174}};
    for (const auto& [scriptName, id] : scripts) {
        if (Text::Same(name, scriptName))
            return Run(id, arguments);
    }
    throw std::invalid_argument("no script named " + name);
}

} // namespace quillon::Scripts
