// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real things for tests: a fresh home, loop-mounted volumes, shell commands.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::test {

// Output (stdout and stderr) and exit status of "/bin/bash -c command".
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult run(const std::string& command);
// Quotes text as one literal bash word.
std::string quote(const std::string& text);
// True when a file system is mounted at mountPoint itself.
bool isMounted(const std::string& mountPoint);
// The names of the entries of folder (a mount point's own name, not its
// volume's), sorted; none when it cannot be listed.
std::vector<std::string> namesIn(const std::string& folder);

// A fresh temporary folder, removed (contents and immutable flags too) at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at a fresh
// temporary folder for the object's life; the earlier values come back after.
class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::string& path() const { return m_dir.path(); }
    std::string dataHome() const { return m_dir.path() + "/.local/share"; }
    std::string configHome() const { return m_dir.path() + "/.config"; }
    std::string homeTrash() const { return dataHome() + "/Trash"; }

private:
    TempDir m_dir;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// A file-system image mounted through a loop device under a temporary folder.
// Needs root; use skipReason() to skip where the machine cannot.
class LoopVolume {
public:
    // fsType "ext4", "vfat" or "btrfs" (which needs 128 MiB at least);
    // options passed to mount -o (besides loop).
    explicit LoopVolume(int sizeMiB = 16, const std::string& fsType = "ext4",
                        const std::string& options = "", const std::string& label = "QTEST");
    ~LoopVolume();
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;
    bool mounted() const { return m_mounted; }
    const std::string& mountPoint() const { return m_mountPoint; }
    const std::string& image() const { return m_image; }
    // Unmounts now when still mounted (for tests that unmount it themselves).
    void release();
    // How many times text is on the device (the image), once what the
    // volume holds in memory has been written out to it.
    int countOnDevice(const std::string& text) const;
    // Empty when loop mounts work here, else why not.
    static std::string skipReason();

private:
    TempDir m_dir;
    std::string m_image;
    std::string m_mountPoint;
    bool m_mounted = false;
};

// An ext4 volume (no journal) whose image lies on a small tmpfs: once the
// tmpfs is filled, the volume still takes writes into its cache, but
// writing them back to the device fails, as a failing disk does. Only
// blocks never written before need new room in the image, so the files
// that are to fail are made with fallocate (allocated, never written).
class FailingWritebackVolume {
public:
    FailingWritebackVolume()
    {
        m_backing = m_dir / "backing";
        m_mountPoint = m_dir / "mnt";
        const std::string image = m_backing + "/volume.img";
        const CommandResult made =
            run("mkdir -p " + quote(m_backing) + " " + quote(m_mountPoint) + " && mount -t tmpfs -o size=20M tmpfs " +
                quote(m_backing) + " && truncate -s 64M " + quote(image) + " && mkfs.ext4 -q -F -O ^has_journal -b 4096 " +
                quote(image) + " && mount -o loop " + quote(image) + " " + quote(m_mountPoint));
        if (made.status != 0)
            throw std::runtime_error("failing volume: " + made.output);
    }
    ~FailingWritebackVolume()
    {
        run("umount " + quote(m_mountPoint) + " || umount -l " + quote(m_mountPoint) + "; umount " + quote(m_backing) +
            " || umount -l " + quote(m_backing));
    }
    FailingWritebackVolume(const FailingWritebackVolume&) = delete;
    FailingWritebackVolume& operator=(const FailingWritebackVolume&) = delete;

    // A file of that many bytes whose blocks were never written, synced.
    void allocate(const std::string& name, std::int64_t bytes) const
    {
        run("fallocate -l " + std::to_string(bytes) + " " + quote(*this / name) + " && sync -f " +
            quote(*this / name));
    }
    // From now on, writing back new blocks fails.
    void fillBacking() const { run("dd if=/dev/zero of=" + quote(m_backing + "/ballast") + " bs=1M status=none"); }

    const std::string& path() const { return m_mountPoint; }
    std::string operator/(const std::string& name) const { return m_mountPoint + "/" + name; }

private:
    TempDir m_dir;
    std::string m_backing;
    std::string m_mountPoint;
};

// Creates a QApplication once per test process (offscreen unless a display
// is set and QT_QPA_PLATFORM says otherwise), with the windows' hooks
// installed as the program installs them. In the windows' part of the
// support (TestWindows.cpp): the tests of the windowless layers (platform,
// settings) do without it.
void ensureApplication();

std::string readFile(const std::string& path);
// True when anything is at path, a dangling link included (never followed).
bool exists(const std::string& path);
// The path with every link in it resolved (realpath); the path itself when
// it leads nowhere.
std::string realPath(const std::string& path);
// Waits until /proc/PID/LINK ("exe", "cwd") names path: the process runs that
// program, or works in that folder. False when it does not within 30 s.
bool waitForProcessLink(int pid, const std::string& link, const std::string& path);
// The original path a .trashinfo file records, decoded to bytes; empty when none.
std::string trashedFrom(const std::string& infoFile);
void writeFile(const std::string& path, const std::string& bytes);

// The data of a file seen through a descriptor this test holds open: it
// outlives the file's names without being a name itself, so it shows what
// was written over the file's data without keeping a shred from writing.
class DataWitness {
public:
    explicit DataWitness(const std::string& file);
    ~DataWitness();
    DataWitness(const DataWitness&) = delete;
    DataWitness& operator=(const DataWitness&) = delete;
    // "/proc/self/fd/N": readFile of it reads the data as it is now.
    const std::string& path() const { return m_path; }
    operator const std::string&() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

} // namespace quillon::test

#define QUILLON_SKIP_WITHOUT_LOOP()                                          \
    do {                                                                      \
        const std::string why = ::quillon::test::LoopVolume::skipReason();   \
        if (!why.empty()) GTEST_SKIP() << why;                                \
    } while (0)

namespace quillon::test {

// A private X server (Xvfb) for one test: key state on it is this test's own.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool running() const { return m_pid > 0; }
    // ":N"
    const std::string& display() const { return m_display; }

private:
    int m_pid = -1;
    std::string m_display;
};

} // namespace quillon::test

namespace quillon::test {

// Someone other than the test to run the program as: that user alone (the
// user's own groups, no root's), with HOME at home and the XDG folders left
// to their defaults under it.
struct RunAs {
    std::string name;
    unsigned uid = 0;
    unsigned gid = 0;
    std::string home;
};

// The real program started in the background (environment inherited, plus
// DISPLAY when given, as user when given); killed at the end if still running.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const std::string& display = {},
            const RunAs* user = nullptr);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    int pid() const { return m_pid; }
    bool running();
    // True when it ended within the time; exitCode() then holds its status.
    bool waitForExit(int milliseconds);
    int exitCode() const { return m_exitCode; }

private:
    int m_pid = -1;
    int m_exitCode = -1;
};

// Keys held down on an X server through XTEST by a live xdotool, e.g.
// {"ctrl", "shift"}; released when the object goes.
class HeldKeys {
public:
    HeldKeys(const std::string& display, const std::vector<std::string>& keys);
    ~HeldKeys();
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    int m_pid = -1;
    std::string m_display;
    std::vector<std::string> m_keys;
};

// Ids of visible windows whose title matches name exactly, waiting up to the time for one.
std::vector<std::string> waitForWindows(const std::string& display, const std::string& name,
                                        int milliseconds);
// The one "Quillon Alert" question on the display, focused for the keys to
// come; its window id, or empty when none came within the time.
std::string waitForQuestion(const std::string& display, int milliseconds);
// Types the keys one after another ("Return", "Escape", "Tab").
void pressKeys(const std::string& display, const std::vector<std::string>& keys);
// Runs xdotool with the arguments (each one word) on the display.
CommandResult xdotool(const std::string& display, const std::vector<std::string>& arguments);
// The window's title; empty when it has none or has gone meanwhile.
std::string windowTitle(const std::string& display, const std::string& id);
// The next visible window titled title other than previous, focused for the
// keys to come; empty when none came within the time.
std::string nextWindow(const std::string& display, const std::string& title, const std::string& previous,
                       int milliseconds);
// Focuses the window, then types the keys into it.
void answerWindow(const std::string& display, const std::string& id, const std::vector<std::string>& keys);
// The number of entries of folder; 0 when it cannot be listed.
int countIn(const std::string& folder);

// An end-to-end test's own X server, and what a user does on it: start the
// program with keys held, find its next window by title, answer with keys.
// A test fixture derives from it (beside ::testing::Test).
class OnScreen {
protected:
    static constexpr int kWindowWait = 15000;

    // Starts the program on the items (as user when given) with the keys
    // held, waits for its first "Quillon Alert" question and lets the keys
    // go; question gets the question's id, or empty when none came.
    std::unique_ptr<Program> launch(const std::vector<std::string>& items, std::string& question,
                                    const std::vector<std::string>& keys = {"ctrl"}, const RunAs* user = nullptr);
    // nextWindow, answerWindow, waitForQuestion and pressKeys on this display.
    std::string next(const std::string& title, const std::string& previous, int milliseconds = kWindowWait);
    void answer(const std::string& id, const std::vector<std::string>& keys);
    std::string waitForQuestion(int milliseconds = kWindowWait);
    void press(const std::vector<std::string>& keys);

    XServer x;
};

// OnScreen with a fresh home (TempHome) whose settings file is that of a
// program that has shown its Quick Reference already.
class LaunchFixture : public OnScreen {
protected:
    LaunchFixture();
    std::string settingsPath() const;
    // Writes the settings file: the version, then more (name and value
    // pairs, each ended by a CR).
    void setSettings(const std::string& more);

    TempHome home;
};

} // namespace quillon::test

namespace quillon::test {

// The system log's socket (/dev/log) for the object's life, where no system
// logger holds it: every line programs send to the log is kept. Use
// skipReason() to skip where a real logger owns the socket.
class SystemLog {
public:
    SystemLog();
    ~SystemLog();
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;
    // Every message received so far, one per entry.
    std::vector<std::string> messages();
    static std::string skipReason();

private:
    int m_fd = -1;
    std::vector<std::string> m_received;
};

} // namespace quillon::test

namespace quillon::test {

// A Wayland compositor (Weston, headless) with XWayland, for one test: the
// Wayland socket in runtimeDir, and the X display that XWayland serves.
// Keys held through XTEST on that display are seen by XQueryKeymap there,
// unlike a real keyboard's.
class WaylandCompositor {
public:
    explicit WaylandCompositor(const std::string& runtimeDir);
    ~WaylandCompositor();
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;
    bool running() const { return !m_display.empty(); }
    // What went wrong when it is not running (its log).
    const std::string& failure() const { return m_failure; }
    // WAYLAND_DISPLAY's value, and XWayland's ":N".
    const std::string& socket() const { return m_socket; }
    const std::string& display() const { return m_display; }

private:
    int m_pid = -1;
    std::string m_socket;
    std::string m_display;
    std::string m_failure;
};

// Sets an environment variable for the object's life (unsets it for a null
// value); the earlier value comes back after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::string m_saved;
    bool m_wasSet = false;
};

} // namespace quillon::test

namespace quillon::test {

// The files the program maps in its memory (/proc/PID/maps), read while it
// runs: what it has loaded so far. Reads made before the process became the
// program (between fork and exec it is a copy of the test) do not count.
class MappedFiles {
public:
    explicit MappedFiles(int pid) : m_pid(pid) {}
    // Reads the maps once more and adds their files; false when there was
    // nothing of the program's to read (not started yet, or ended).
    bool read();
    // True once the process has ended (it may not have been waited for yet).
    bool ended() const;
    // Reads again and again until the process ends or the time runs out;
    // before each read, done() is asked whether the program's action is
    // done by now, and the reads made after it said so are counted apart.
    void readUntilExit(const std::function<bool()>& done, int milliseconds);
    // Every file that any read showed, and those whose path holds one of
    // the fragments.
    const std::set<std::string>& files() const { return m_files; }
    std::vector<std::string> withAny(const std::vector<std::string>& fragments) const;
    int reads() const { return m_reads; }
    int readsAfterTheAction() const { return m_readsAfterTheAction; }

private:
    int m_pid;
    std::set<std::string> m_files;
    int m_reads = 0;
    int m_readsAfterTheAction = 0;
};

} // namespace quillon::test

namespace quillon::test {

// What the program's windows say, read as a screen reader reads them
// (AT-SPI, on the accessibility bus of the session). The program must run
// with accessibility on: QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in its
// environment, as a screen reader user's session turns it on for everyone.
class AccessibleText {
public:
    // The accessibility bus of the session bus the test runs on.
    AccessibleText();
    bool available() const { return !m_address.empty(); }
    // The description (a question's text) of the window titled title of the
    // program with process id pid; empty when there is none by then.
    std::string description(int pid, const std::string& title);

private:
    std::string m_address;
};

} // namespace quillon::test
