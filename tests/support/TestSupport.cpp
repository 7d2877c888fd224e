// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon::test {

CommandResult run(const std::string& command)
{
    CommandResult result;
    // Quoting makes the whole command a single word for bash -c, and the trailing 2>&1 belongs to
    // the outer shell that popen starts. The command's error output therefore also ends up in
    // result.output. If the pipe cannot be opened, the result comes back default-constructed.
    const std::string line = "/bin/bash -c " + quote(command) + " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    // The pipe is drained until fread returns 0 before pclose is called. Otherwise a child blocked
    // writing into a full pipe would never exit while pclose waits for it.
    while ((n = ::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // WEXITSTATUS means something only for a normal exit. A command ended by a signal is reported
    // as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single-quotes text for the shell, where nothing but the quote itself is special. Each ' becomes
// '\'' (close the quote, add an escaped quote, reopen). For example, it's becomes 'it'\''s', and
// empty text becomes '', an empty argument.
std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool isMounted(const std::string& mountPoint)
{
    // mountpoint -q exits 0 only for a mount point. Any other status, including the tool being
    // absent, reads as not mounted.
    return run("mountpoint -q " + quote(mountPoint)).status == 0;
}

// Lists the names directly inside folder, with no recursion, sorted so that comparisons do not
// depend on directory order. The error_code overload turns a missing or unreadable folder into an
// empty list instead of an exception.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir()
{
    const char* base = std::getenv("QUILLON_TEST_TMP");
    // A QUILLON_TEST_TMP that is set but empty counts as unset, so the base becomes /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillon-test-XXXXXX";
    // mkdtemp rewrites the six X's in place, so the pattern is passed as mutable data and then
    // kept as the path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

// Mounts below the directory are found through /proc/mounts. The trailing slash keeps a sibling
// sharing the prefix from matching. They are unmounted deepest first, because sort -r puts a/b/c
// before a/b, and lazily so that a busy one cannot stall removal. printf %b turns the octal
// escapes /proc/mounts uses for spaces and the like back into real paths. chattr drops the
// immutable and append-only flags that would stop rm -rf.
TempDir::~TempDir()
{
    // Tests make immutable files and mount volumes inside; undo both first.
    run("grep -F " + quote(m_path + "/") + " /proc/mounts | cut -d' ' -f2 | sort -r | "
        "while read -r m; do umount -l \"$(printf '%b' \"$m\")\"; done; "
        "chattr -R -i -a " + quote(m_path) + " >/dev/null 2>&1; rm -rf " + quote(m_path));
}

namespace {
// These are the variables TempHome redirects into its directory and restores afterwards.
const char* const homeVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                     "XDG_RUNTIME_DIR"};
}

TempHome::TempHome()
{
    for (const char* name : homeVariables) {
        const char* value = std::getenv(name);
        // A variable that was unset is saved as the marker string, so the destructor unsets it
        // rather than setting it to an empty value.
        m_saved.emplace_back(name, value ? value : std::string("\x01unset"));
    }
    ::setenv("HOME", m_dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_dir.path() + "/.cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_dir.path() + "/.run").c_str(), 1);
    // The runtime directory gets mode 700 because the XDG base directory rules expect only its
    // owner to have access. The data and config homes only need to exist.
    run("mkdir -p " + quote(dataHome()) + " " + quote(configHome()) + " && mkdir -m 700 " +
        quote(m_dir.path() + "/.run"));
}

TempHome::~TempHome()
{
    // Each variable is put back as saved; the marker means it was unset before.
    for (const auto& [name, value] : m_saved) {
        if (value == "\x01unset")
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
}

// Creates an image of sizeMiB and formats it as vfat, btrfs, or, for any other fsType, ext4, with
// the given label. It is then loop-mounted on m_dir/mnt. The steps are chained with &&, so the
// first failing one stops the chain and the constructor throws with the collected output.
LoopVolume::LoopVolume(int sizeMiB, const std::string& fsType, const std::string& options,
                       const std::string& label)
{
    m_image = m_dir / "volume.img";
    m_mountPoint = m_dir / "mnt";
    std::string mkfs = fsType == "vfat"    ? "mkfs.vfat -n " + quote(label) + " "
                       : fsType == "btrfs" ? "mkfs.btrfs -q -f -L " + quote(label) + " "
                                           : "mkfs.ext4 -q -F -L " + quote(label) + " ";
    // Extra options follow "loop" after a comma. For example, options "ro" gives "-o loop,ro", and
    // empty options give "-o loop".
    std::string mountOptions = "loop" + (options.empty() ? "" : "," + options);
    const CommandResult made = run("truncate -s " + std::to_string(sizeMiB) + "M " + quote(m_image) +
                                   " && " + mkfs + quote(m_image) + " >/dev/null && mkdir -p " +
                                   quote(m_mountPoint) + " && mount -o " + mountOptions + " " +
                                   quote(m_image) + " " + quote(m_mountPoint));
    m_mounted = made.status == 0;
    if (!m_mounted)
        throw std::runtime_error("loop mount failed: " + made.output);
}

LoopVolume::~LoopVolume() { release(); }

void LoopVolume::release()
{
    // Unmounts at most once. When the plain unmount fails, for instance because the mount is busy,
    // a lazy one detaches it anyway.
    if (m_mounted) {
        run("umount " + quote(m_mountPoint) + " || umount -l " + quote(m_mountPoint));
        m_mounted = false;
    }
}

// Counts occurrences of text in the raw image bytes, which is what reached the device rather than
// what the file system shows. sync -f first flushes the mounted file system so recent writes are
// in the image.
int LoopVolume::countOnDevice(const std::string& text) const
{
    if (m_mounted)
        run("sync -f " + quote(m_mountPoint));
    // -o prints each match on its own line for wc -l to count. -a reads binary as text, -F matches
    // literally, and -- stops text that starts with a dash from being read as an option.
    const CommandResult found = run("grep -aoF -- " + quote(text) + " " + quote(m_image) + " | wc -l");
    return std::atoi(found.output.c_str());
}

std::string LoopVolume::skipReason()
{
    // An empty result means loop-volume tests can run; anything else is the reason to skip them.
    if (::geteuid() != 0)
        return "loop mounts need root";
    // losetup -f succeeds only when a free loop device exists.
    if (run("command -v mkfs.ext4 && command -v losetup && losetup -f").status != 0)
        return "no free loop device or mkfs here";
    return {};
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Extracts the original location from a trash info file, whose Path= value is percent-encoded.
// Searching for "\nPath=" matches the key only at the start of a line, and 6 is that prefix's
// length. For example, "[Trash Info]\nPath=/home/a%20b\n" gives "/home/a b". A value with no
// newline after it runs to the end of the text.
std::string trashedFrom(const std::string& infoFile)
{
    const std::string text = readFile(infoFile);
    const size_t start = text.find("\nPath=");
    if (start == std::string::npos)
        return {};
    const size_t end = text.find('\n', start + 1);
    const std::string encoded = text.substr(start + 6, end - start - 6);
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(encoded)).toStdString();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // Binary mode with trunc creates or empties the file and writes the bytes with no newline
    // translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Keeps the file open so its data stays reachable through /proc/self/fd/N even after the name is
// deleted or replaced, for as long as the witness lives. O_CLOEXEC keeps the descriptor out of the
// programs that tests fork and exec.
DataWitness::DataWitness(const std::string& file) : m_fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (m_fd < 0)
        throw std::runtime_error("cannot open " + file + " as a witness");
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

DataWitness::~DataWitness()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace quillon::test

#include <chrono>
#include <csignal>
#include <poll.h>
#include <thread>

namespace quillon::test {

// Starts Xvfb and records its pid and display. -displayfd lets Xvfb choose a free display itself
// and write the number, followed by a newline, to the pipe's write end.
XServer::XServer()
{
    // Two servers started at the same moment (the suite runs test programs
    // side by side) may both pick the first free display; the loser ends
    // with "server already running", and a new try picks the next one.
    auto startOnce = [this]() -> bool {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const pid_t pid = ::fork();
        // In the child, exit code 127 is reached only when Xvfb could not be executed.
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent closed its write end first. If Xvfb dies without writing, read then sees end
        // of file instead of poll waiting out its timeout.
        if (pid < 0) {
            ::close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // The number is read one byte at a time up to the newline. Each byte may take up to 10 s,
        // and a timeout, end of file or read error all stop the loop.
        while (::poll(&p, 1, 10000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        // No number means the server never became ready. It is killed and reaped so that no zombie
        // stays behind, and the caller's loop tries again.
        if (number.empty()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return false;
        }
        m_pid = pid;
        m_display = ":" + number;
        return true;
    };
    // Up to five attempts are made, with waits growing between them. The process id is added so
    // that side-by-side programs do not retry in step. For example, pid 4321 waits 100+300+21 =
    // 421 ms after its third failure.
    for (int attempt = 0; attempt < 5 && !startOnce(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + 150 * attempt + ::getpid() % 100));
}

XServer::~XServer()
{
    // Waiting after SIGTERM frees the display before the next server starts.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

} // namespace quillon::test

#include <X11/Xlib.h>
#include <grp.h>
#include <sys/stat.h>
#include <chrono>
#include <thread>

namespace quillon::test {

namespace {
// The built program: QUILLON_BINARY in the environment, else the path the
// build gave the test support library.
std::string programPath()
{
    if (const char* fromEnvironment = std::getenv("QUILLON_BINARY"))
        return fromEnvironment;
    return QUILLON_SUPPORT_BINARY;
}
} // namespace

// Forks and executes the built program, optionally on display and as user. Supplementary groups
// are dropped and rebuilt before the gid and then the uid change. After setresuid gives up root,
// the group calls would no longer be permitted. Any failure exits with 126, which the test sees as
// the exit code.
Program::Program(const std::vector<std::string>& arguments, const std::string& display, const RunAs* user)
{
    m_pid = ::fork();
    if (m_pid == 0) {
        if (!display.empty())
            ::setenv("DISPLAY", display.c_str(), 1);
        if (user) {
            if (::setgroups(0, nullptr) != 0 || ::initgroups(user->name.c_str(), user->gid) != 0 ||
                ::setresgid(user->gid, user->gid, user->gid) != 0 ||
                ::setresuid(user->uid, user->uid, user->uid) != 0)
                ::_exit(126);
            ::setenv("HOME", user->home.c_str(), 1);
            ::setenv("USER", user->name.c_str(), 1);
            ::setenv("LOGNAME", user->name.c_str(), 1);
            // The test's own XDG homes point into its temporary home. Unsetting them makes the
            // program fall back to the paths under the user's home.
            for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
                ::unsetenv(name);
            // The runtime directory is created after the identity change, so it belongs to the
            // user. A failing mkdir, for instance because the directory already exists, is
            // ignored.
            const std::string runtime = user->home + "/.runtime";
            ::mkdir(runtime.c_str(), 0700);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            if (::chdir(user->home.c_str()) != 0)
                ::_exit(126);
        }
        ::unsetenv("QT_QPA_PLATFORM");
        // With QT_QPA_PLATFORM removed, the test program's own platform setting is not inherited,
        // and the program uses DISPLAY as set above.
        std::vector<char*> argv;
        static std::string binary;
        binary = programPath();
        argv.push_back(binary.data());
        // execv needs non-const char pointers, so the arguments are copied. Both the copies and
        // binary must outlive the execv call that reads them.
        std::vector<std::string> copies = arguments;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
}

Program::~Program()
{
    // SIGKILL is sent only to a child that running() still sees alive; one already reaped is never
    // signalled.
    if (m_pid > 0 && running()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// Polls without blocking. The first waitpid that reports the exit stores the code, and later calls
// answer from m_exitCode without calling waitpid on a reaped pid again. A death by signal is
// stored shell-style as 128 plus the signal, so SIGKILL (9) gives 137; -1 means no exit has been
// seen yet.
bool Program::running()
{
    if (m_pid <= 0 || m_exitCode != -1)
        return false;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// Checks every 20 ms. Returns true only when an exit was seen before the deadline. A Program whose
// fork failed has no exit code, so it gives false at once.
bool Program::waitForExit(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (running()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_exitCode != -1;
}

namespace {

// The X key code of an xdotool key name ("ctrl", "shift", "alt", "e", ...).
KeyCode keyCodeOf(Display* connection, const std::string& name)
{
    // The xdotool short names map to their left-hand keysyms. Any other name is taken as a keysym
    // as it stands, and an unknown one ends up as keycode 0.
    static const std::pair<const char*, const char*> aliases[] = {
        {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};
    std::string keysym = name;
    for (const auto& [alias, real] : aliases)
        if (name == alias)
            keysym = real;
    return XKeysymToKeycode(connection, XStringToKeysym(keysym.c_str()));
}

// Waits until every key is down (or, with down false, up) on the server, as
// the server itself reports it; false when that does not happen in time.
bool waitForKeys(const std::string& display, const std::vector<std::string>& keys, bool down)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    bool reached = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls the server every 5 ms for up to 10 s over a connection of its own.
    while (!reached && std::chrono::steady_clock::now() < end) {
        char map[32];
        XQueryKeymap(connection, map);
        reached = true;
        for (const std::string& key : keys) {
            const KeyCode code = keyCodeOf(connection, key);
            // XQueryKeymap holds one bit per keycode: keycode k is bit k%8 of byte k/8, so keycode
            // 37 is bit 5 of byte 4. Keycode 0 never counts as down, so an unknown name can reach
            // up but never down.
            const bool isDown = code != 0 && (map[code / 8] & (1 << (code % 8))) != 0;
            if (isDown != down)
                reached = false;
        }
        if (!reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(connection);
    return reached;
}

} // namespace

// The child runs, for example, "xdotool keydown ctrl keydown shift sleep 600". The sleep keeps
// that xdotool process, and with it the keys, alive until the destructor ends it. The constructor
// returns only once the server reports the keys down, or after the wait gives up with a message on
// stderr.
HeldKeys::HeldKeys(const std::string& display, const std::vector<std::string>& keys)
    : m_display(display), m_keys(keys)
{
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        std::vector<std::string> words{"xdotool"};
        for (const std::string& key : keys) {
            words.push_back("keydown");
            words.push_back(key);
        }
        words.push_back("sleep");
        words.push_back("600");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execvp("xdotool", argv.data());
        ::_exit(127);
    }
    // The keys are down before the caller goes on.
    if (m_pid > 0 && !waitForKeys(display, keys, true))
        std::fprintf(stderr, "HeldKeys: the keys did not go down\n");
}

HeldKeys::~HeldKeys()
{
    // Released explicitly: a server does not always let an XTEST client's
    // keys go when the client disconnects.
    if (m_pid > 0) {
        std::vector<std::string> up;
        for (const std::string& key : m_keys) {
            up.push_back("keyup");
            up.push_back(key);
        }
        if (!up.empty())
            xdotool(m_display, up);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        // After xdotool is gone, waiting for every key to read up means the next test starts with
        // nothing held.
        waitForKeys(m_display, m_keys, false);
    }
}

// Waits for a visible window titled exactly "Quillon Alert" and focuses the first one found.
// Returns its id, or an empty string if none appeared in time.
std::string waitForQuestion(const std::string& display, int milliseconds)
{
    const auto ids = waitForWindows(display, "Quillon Alert", milliseconds);
    if (ids.empty())
        return {};
    xdotool(display, {"windowfocus", "--sync", ids.front()});
    // The toolkit takes the focus a moment after the server gives it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return ids.front();
}

std::string windowTitle(const std::string& display, const std::string& id)
{
    const CommandResult asked = xdotool(display, {"getwindowname", id});
    if (asked.status != 0)
        return {};
    std::string name = asked.output;
    // xdotool ends its answer with a newline, which is not part of the title.
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

std::string nextWindow(const std::string& display, const std::string& title, const std::string& previous,
                       int milliseconds)
{
    // Searches in 200 ms slices for a window with this title other than previous. The first one
    // found is focused and given the same pause as in waitForQuestion before its id is returned.
    for (int waited = 0; waited < milliseconds; waited += 200) {
        for (const std::string& id : waitForWindows(display, title, 200)) {
            if (id == previous)
                continue;
            xdotool(display, {"windowfocus", "--sync", id});
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return id;
        }
    }
    return {};
}

void answerWindow(const std::string& display, const std::string& id, const std::vector<std::string>& keys)
{
    // Focus comes first, so the keys go to window id rather than to whichever window had focus.
    xdotool(display, {"windowfocus", "--sync", id});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pressKeys(display, keys);
}

int countIn(const std::string& folder)
{
    // A missing folder counts as 0 entries.
    return static_cast<int>(namesIn(folder).size());
}

std::unique_ptr<Program> OnScreen::launch(const std::vector<std::string>& items, std::string& question,
                                          const std::vector<std::string>& keys, const RunAs* user)
{
    // The keys go down before the program starts, so it finds them held from its first moment.
    // They stay down until the first alert appears, or next gives up, and are then released;
    // question receives the alert's id, or an empty string.
    auto held = std::make_unique<HeldKeys>(x.display(), keys);
    auto program = std::make_unique<Program>(items, x.display(), user);
    question = next("Quillon Alert", "");
    held.reset();
    for (const std::string& key : keys)
        xdotool(x.display(), {"keyup", key});
    return program;
}

std::string OnScreen::next(const std::string& title, const std::string& previous, int milliseconds)
{
    // These members work like the free functions, but on this fixture's X server.
    return nextWindow(x.display(), title, previous, milliseconds);
}

void OnScreen::answer(const std::string& id, const std::vector<std::string>& keys)
{
    answerWindow(x.display(), id, keys);
}

std::string OnScreen::waitForQuestion(int milliseconds)
{
    return test::waitForQuestion(x.display(), milliseconds);
}

void OnScreen::press(const std::vector<std::string>& keys)
{
    pressKeys(x.display(), keys);
}

LaunchFixture::LaunchFixture()
{
    // Each launch test starts from a settings file holding only the version entry.
    setSettings("");
}

std::string LaunchFixture::settingsPath() const
{
    return home.configHome() + "/Quillon Preferences";
}

void LaunchFixture::setSettings(const std::string& more)
{
    // more is appended directly after the version entry with no separator added, so it must bring
    // its own \r separators.
    writeFile(settingsPath(), "version\r1905\r" + more);
}

void pressKeys(const std::string& display, const std::vector<std::string>& keys)
{
    // Each name is pressed and released through xdotool key. The 80 ms gap gives the program time
    // to handle one key before the next arrives.
    for (const std::string& key : keys) {
        xdotool(display, {"key", key});
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
}

CommandResult xdotool(const std::string& display, const std::vector<std::string>& arguments)
{
    // Each argument is quoted on its own. For example, {"key","ctrl+s"} on ":1" runs DISPLAY=':1'
    // xdotool 'key' 'ctrl+s'.
    std::string line = "DISPLAY=" + quote(display) + " xdotool";
    for (const std::string& a : arguments)
        line += " " + quote(a);
    return run(line);
}

std::vector<std::string> waitForWindows(const std::string& display, const std::string& name,
                                        int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // --name takes a pattern, and the ^ and $ anchors restrict it to whole titles. The search
        // runs at least once even with a zero wait. It returns the first non-empty result, or
        // whatever the last search found once the deadline has passed.
        const CommandResult found =
            xdotool(display, {"search", "--onlyvisible", "--name", "^" + name + "$"});
        std::vector<std::string> ids;
        std::istringstream lines(found.output);
        std::string id;
        while (std::getline(lines, id))
            if (!id.empty())
                ids.push_back(id);
        if (!ids.empty() || std::chrono::steady_clock::now() > end)
            return ids;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace quillon::test

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace quillon::test {

namespace {
const char* const logSocket = "/dev/log";
}

// Tests needing a system log run only when nothing at all exists at /dev/log (lstat sees even a
// dangling link) and the process is root, since creating it needs root.
std::string SystemLog::skipReason()
{
    struct stat st;
    if (::lstat(logSocket, &st) == 0)
        return "a system logger owns /dev/log here";
    if (::geteuid() != 0)
        return "making /dev/log needs root";
    return {};
}

// Binds a datagram socket at /dev/log so that the program's syslog messages arrive here. Mode 0666
// lets a program running as another user send to it too. When skipped or when bind fails, m_fd
// stays -1 and messages() returns nothing new.
SystemLog::SystemLog()
{
    if (!skipReason().empty())
        return;
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", logSocket);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0)
        ::chmod(logSocket, 0666);
}

SystemLog::~SystemLog()
{
    // Unlinking the socket leaves /dev/log absent again, so the next SystemLog passes skipReason.
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(logSocket);
    }
}

// Drains the datagrams waiting right now into m_received and returns everything received so far.
// The socket is non-blocking, so recv fails once the queue is empty and the loop stops. A datagram
// longer than 8192 bytes is cut to that length.
std::vector<std::string> SystemLog::messages()
{
    char buffer[8192];
    while (m_fd >= 0) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        m_received.emplace_back(buffer, static_cast<size_t>(n));
    }
    return m_received;
}

} // namespace quillon::test

namespace quillon::test {

// Waits up to 30 s, checking every 5 ms, for the link /proc/<pid>/<link> (for example "cwd" or
// "fd/3") to name exactly path. readlink adds no terminating zero, so only n bytes are compared.
bool waitForProcessLink(int pid, const std::string& link, const std::string& path)
{
    const std::string name = "/proc/" + std::to_string(pid) + "/" + link;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        char target[4096];
        const ssize_t n = ::readlink(name.c_str(), target, sizeof target);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace quillon::test

namespace quillon::test {

bool exists(const std::string& path)
{
    struct stat st {};
    // lstat makes a dangling symbolic link count as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // A path that cannot be resolved, for instance one that does not exist, comes back unchanged.
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

} // namespace quillon::test

#include <regex>

namespace quillon::test {

// Starts a headless weston with XWayland. Its socket name carries the pid and a per-process
// serial, such as wayland-quillon-4321-2, so parallel programs and successive compositors never
// collide. The log is read every 100 ms for up to 20 s for the display XWayland listens on.
// Success sets m_display; otherwise m_failure says why.
WaylandCompositor::WaylandCompositor(const std::string& runtimeDir)
{
    static int serial = 0;
    m_socket = "wayland-quillon-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const std::string log = runtimeDir + "/" + m_socket + ".log";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its own process group, so that its helpers (XWayland among them)
        // end with it.
        ::setsid();
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        const std::string socketOption = "--socket=" + m_socket;
        const std::string logOption = "--log=" + log;
        ::execlp("weston", "weston", "--backend=headless-backend.so", "--xwayland", "--no-config",
                 socketOption.c_str(), logOption.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        m_failure = "fork failed";
        return;
    }
    m_pid = pid;
    const std::regex listening("xserver listening on display (:[0-9]+)");
    for (int waited = 0; waited < 20000; waited += 100) {
        std::smatch found;
        const std::string text = readFile(log);
        if (std::regex_search(text, found, listening)) {
            // XWayland starts on the first client; one that cannot start
            // (a display number another server holds) fails here, not in
            // the test.
            if (Display* first = XOpenDisplay(std::string(found[1]).c_str())) {
                XCloseDisplay(first);
                // m_display is set only after a client has actually connected, so a non-empty
                // display can be used.
                m_display = found[1];
            } else {
                m_failure = "XWayland did not answer on " + std::string(found[1]) + ": " + readFile(log);
            }
            return;
        }
        int status = 0;
        // When weston has already ended, it is reaped here and m_pid is cleared, so the destructor
        // signals nothing.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_failure = "weston ended: " + text;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_failure = "weston did not start XWayland: " + readFile(log);
}

WaylandCompositor::~WaylandCompositor()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGTERM);
    for (int waited = 0; waited < 5000; waited += 50) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

// Sets name to value, or unsets it when value is null. The destructor restores the earlier state,
// with m_wasSet telling an unset variable apart from an empty one. The old value is copied before
// setenv can change what getenv pointed to.
ScopedEnvironment::ScopedEnvironment(const std::string& name, const char* value) : m_name(name)
{
    if (const char* old = std::getenv(name.c_str())) {
        m_wasSet = true;
        m_saved = old;
    }
    if (value)
        ::setenv(name.c_str(), value, 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_wasSet)
        ::setenv(m_name.c_str(), m_saved.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

} // namespace quillon::test

namespace quillon::test {

// Right after fork, the child still maps the test program's files. Only once exe resolves to the
// built program are the maps the program's own. Returns false when the process is not the program,
// whether not yet or no longer, or when its maps cannot be read. Paths gather in m_files across
// reads.
bool MappedFiles::read()
{
    const std::string proc = "/proc/" + std::to_string(m_pid);
    // Once exe names the program, the maps read after are the program's.
    char target[PATH_MAX];
    const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target);
    // exe reads as a fully resolved path, so it is compared with the resolved program path.
    if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != realPath(programPath()))
        return false;
    const std::string maps = readFile(proc + "/maps");
    if (maps.empty())
        return false;
    std::istringstream lines(maps);
    std::string line;
    while (std::getline(lines, line)) {
        // Address, permissions, offset, device and inode hold no slash.
        const std::size_t path = line.find('/');
        if (path != std::string::npos)
            m_files.insert(line.substr(path));
    }
    ++m_reads;
    return true;
}

bool MappedFiles::ended() const
{
    // True when waitid reports the exit, or when the pid cannot be waited for at all. WNOHANG
    // leaves si_pid zero while the process is still running.
    siginfo_t info{};
    // WNOWAIT: the process stays to be waited for by its Program.
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    return info.si_pid == m_pid;
}

// Reads the maps about every millisecond until the deadline passes, or until a read fails and the
// process has exited. done is called each turn until it first returns true; after that, every
// successful read also counts in m_readsAfterTheAction. A null done never starts that count.
void MappedFiles::readUntilExit(const std::function<bool()>& done, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool actionDone = false;
    while (std::chrono::steady_clock::now() < end) {
        actionDone = actionDone || (done && done());
        if (read()) {
            if (actionDone)
                ++m_readsAfterTheAction;
        } else if (ended()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<std::string> MappedFiles::withAny(const std::vector<std::string>& fragments) const
{
    std::vector<std::string> found;
    // A file matches when any fragment is a substring of its path, and results keep the order of
    // m_files.
    for (const std::string& file : m_files)
        if (std::any_of(fragments.begin(), fragments.end(),
                        [&](const std::string& fragment) { return file.find(fragment) != std::string::npos; }))
            found.push_back(file);
    return found;
}

} // namespace quillon::test

namespace quillon::test {

namespace {

// The "data" of busctl's answer in JSON; null when the call failed.
QJsonValue busCall(const std::string& address, const std::string& call)
{
    // busctl --json=short prints one object whose "data" member is an array of the reply's values.
    // The call words are not quoted here, so callers quote any that need it. A failing call
    // returns a null value.
    const CommandResult answer = run("busctl --json=short --address=" + quote(address) + " call " + call + " 2>/dev/null");
    if (answer.status != 0)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer.output)).object().value(QStringLiteral("data"));
}

std::string propertyOf(const std::string& address, const std::string& owner, const std::string& object,
                       const char* name)
{
    // Properties.Get answers a variant: its own type and data.
    const QJsonValue value = busCall(address, quote(owner) + " " + quote(object) +
                                                  " org.freedesktop.DBus.Properties Get ss org.a11y.atspi.Accessible " +
                                                  name);
    // The variant comes back as an object with its own type and data. Any missing or non-string
    // part yields an empty string, since the QJson accessors return empty defaults.
    return value.toArray().at(0).toObject().value(QStringLiteral("data")).toString().toStdString();
}

} // namespace

AccessibleText::AccessibleText()
{
    // The accessibility bus has its own address, which org.a11y.Bus gives out on the session bus.
    // Without a session bus, m_address stays empty and description returns nothing.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session || !*session)
        return;
    const QJsonValue address = busCall(session, "org.a11y.Bus /org/a11y/bus org.a11y.Bus GetAddress");
    m_address = address.toArray().at(0).toString().toStdString();
}

// Finds the program's connection by comparing each unique name's process id with pid; well-known
// names, which do not start with ':', are skipped. Among the windows under its root, it returns
// the Description of the one whose Name equals title and that is showing. Otherwise it returns an
// empty string.
std::string AccessibleText::description(int pid, const std::string& title)
{
    if (m_address.empty())
        return {};
    // The program's connection to the bus, by its process id.
    std::string owner;
    const QJsonArray names = busCall(m_address, "org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus ListNames")
                                 .toArray().at(0).toArray();
    for (const QJsonValue& name : names) {
        const std::string bus = name.toString().toStdString();
        if (bus.rfind(":", 0) != 0)
            continue;
        const QJsonValue id = busCall(m_address, "org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus "
                                                 "GetConnectionUnixProcessID s " + quote(bus));
        if (id.toArray().at(0).toInt() == pid) {
            owner = bus;
            break;
        }
    }
    if (owner.empty())
        return {};
    // Its windows are the children of its root.
    const QJsonArray windows =
        busCall(m_address, quote(owner) + " /org/a11y/atspi/accessible/root org.a11y.atspi.Accessible GetChildren")
            .toArray().at(0).toArray();
    for (const QJsonValue& window : windows) {
        const QJsonArray reference = window.toArray();
        const std::string bus = reference.at(0).toString().toStdString();
        const std::string object = reference.at(1).toString().toStdString();
        if (propertyOf(m_address, bus, object, "Name") != title)
            continue;
        // A window closed a moment ago may still be listed: the one on screen shows.
        constexpr int showing = 25;
        const QJsonArray state =
            busCall(m_address, quote(bus) + " " + quote(object) + " org.a11y.atspi.Accessible GetState")
                .toArray().at(0).toArray();
        // GetState answers an array of 32-bit words, and the showing bit lies in the first. A word
        // of 0x02000000 has bit 25 set, so that window counts as showing.
        if ((static_cast<unsigned>(state.at(0).toDouble()) & (1u << showing)) != 0)
            return propertyOf(m_address, bus, object, "Description");
    }
    return {};
}

} // namespace quillon::test
