// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Shell.h"

#include "platform/System.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillon {

namespace {

// Our environment plus the two settings every child relies on: English tool
// messages, and sudo's prompt in the words the conversation looks for.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra, bool clean)
{
    const auto sameName = [](const std::string& line, const std::string& setting) {
        const size_t nameEnd = setting.find('=');
        return nameEnd != std::string::npos && line.compare(0, nameEnd + 1, setting, 0, nameEnd + 1) == 0;
    };
    const auto replacedBy = [&](const std::string& line, const std::vector<std::string>& settings) {
        for (const std::string& setting : settings) {
            if (sameName(line, setting))
                return true;
        }
        return false;
    };
    // Each name once: the caller's settings over ours, ours over the inherited ones.
    std::vector<std::string> ours;
    for (const char* setting : {"LC_ALL=C", "SUDO_PROMPT=Password:"}) {
        if (!replacedBy(setting, extra))
            ours.emplace_back(setting);
    }
    ours.insert(ours.end(), extra.begin(), extra.end());
    std::vector<std::string> result;
    if (clean) {
        // Nothing of the user's own set-up (ENV, BASH_ENV, ZDOTDIR,
        // PROMPT_COMMAND, a PATH of their own) reaches a shell that another
        // account starts: only the terminal's kind and the language.
        static const std::vector<std::string> kept = {"TERM=", "LANG="};
        result.emplace_back("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
        for (char** entry = environ; entry && *entry; ++entry) {
            const std::string line = *entry;
            for (const std::string& name : kept)
                if (line.compare(0, name.size(), name) == 0 && !replacedBy(line, ours))
                    result.push_back(line);
        }
        result.insert(result.end(), ours.begin(), ours.end());
        return result;
    }
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string line = *entry;
        if (!replacedBy(line, ours))
            result.push_back(line);
    }
    result.insert(result.end(), ours.begin(), ours.end());
    return result;
}

struct ExecArguments {
    std::vector<std::string> strings;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* folder = nullptr;   // where the child starts; ours when null
};

// Built before fork: between fork and exec the child may only make
// async-signal-safe calls, so nothing there allocates.
void prepareExec(ExecArguments& exec, const std::string& commandLine, const std::vector<std::string>& extra,
                 bool clean)
{
    exec.strings = {"/bin/bash", "-c", commandLine};
    for (auto& s : exec.strings)
        exec.argv.push_back(s.data());
    exec.argv.push_back(nullptr);
    exec.environment = childEnvironment(extra, clean);
    for (auto& s : exec.environment)
        exec.envp.push_back(s.data());
    exec.envp.push_back(nullptr);
}

// In the child, before exec: default signal handling, nothing inherited but
// the three standard descriptors.
void resetChildState()
{
    sys::DefaultSignalsInChild();
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        const long max = sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < max; ++fd)
            close(static_cast<int>(fd));
    }
}

// Whether the child has ended, without reaping it: while it is a zombie its
// process id cannot be given to another process, so the session and group
// numbers Close looks for still mean our child's.
bool hasEnded(pid_t pid, int& code)
{
    siginfo_t info {};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    if (info.si_pid != pid)
        return false;
    code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return true;
}

int statusToCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);   // as bash reports it in $?
    return -1;
}

// One process as /proc/PID/stat describes it.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    char state = '?';
    unsigned long long startTime = 0;
};

bool readProcessEntry(pid_t pid, ProcessEntry& entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // The command name may hold spaces and parentheses: fields start after the last ')'.
    const char* close = std::strrchr(text, ')');
    if (!close)
        return false;
    char state = '?';
    int parent = 0, group = 0, session = 0;
    unsigned long long startTime = 0;
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime priority nice num_threads itrealvalue starttime
    const int got = std::sscanf(close + 1,
                                " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                                &state, &parent, &group, &session, &startTime);
    if (got != 5)
        return false;
    entry = {pid, parent, group, session, state, startTime};
    return true;
}

std::vector<ProcessEntry> allProcesses()
{
    std::vector<ProcessEntry> result;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return result;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        ProcessEntry entry;
        if (readProcessEntry(static_cast<pid_t>(pid), entry))
            result.push_back(entry);
    }
    ::closedir(dir);
    return result;
}

// The processes a child shell started: its session, its process group, and
// every descendant of any of these (a descendant may have moved to a session
// of its own, as sudo does when it opens a terminal for the command). Known
// members stay known by process id and start time even after their parent
// has gone and they were handed to init.
class ProcessTree {
public:
    explicit ProcessTree(pid_t leader) : m_leader(leader) {}

    // Rescans the system; returns the living members (zombies are not living).
    std::vector<pid_t> scan()
    {
        const std::vector<ProcessEntry> processes = allProcesses();
        std::map<pid_t, const ProcessEntry*> byPid;
        for (const auto& p : processes)
            byPid[p.pid] = &p;

        std::set<pid_t> members;
        for (const auto& p : processes) {
            const auto known = m_known.find(p.pid);
            if (p.pid == m_leader || p.session == m_leader || p.group == m_leader ||
                (known != m_known.end() && known->second == p.startTime))
                members.insert(p.pid);
        }
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& p : processes) {
                if (!members.count(p.pid) && members.count(p.parent)) {
                    members.insert(p.pid);
                    grew = true;
                }
            }
        }
        std::vector<pid_t> living;
        for (pid_t pid : members) {
            const ProcessEntry* p = byPid[pid];
            m_known[pid] = p->startTime;
            if (p->state != 'Z' && p->state != 'X')
                living.push_back(pid);
        }
        return living;
    }

private:
    pid_t m_leader;
    std::map<pid_t, unsigned long long> m_known;
};

void signalAll(const std::vector<pid_t>& pids, int sig)
{
    for (pid_t pid : pids)
        ::kill(pid, sig);   // EPERM for another user's process: the hang-up reaches those
}

} // namespace

Shell::~Shell()
{
    Close();
}

void Shell::Execute(const std::string& commandLine)
{
    Close();
    m_buffer.clear();
    m_exited = false;
    m_exitStatus = 0;
    Result.clear();
    ErrorCode = -1;
    Started = Status::ok();

    ExecArguments exec;
    prepareExec(exec, commandLine, Environment, CleanEnvironment);
    if (!WorkingFolder.empty())
        exec.folder = WorkingFolder.c_str();

    if (Mode == 2) {
        struct winsize size {};
        size.ws_row = 50;
        // Wide, so that long echoed lines (a whole command with its paths) never wrap.
        size.ws_col = 1000;
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0) {
            Started = Status::fromErrno("/bin/bash");
            return;
        }
        if (pid == 0) {
            // forkpty made us the leader of a new session on the terminal.
            resetChildState();
            if (exec.folder && ::chdir(exec.folder) != 0)
                _exit(127);
            ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
            _exit(127);
        }
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        m_pid = pid;
        m_master = master;
        ErrorCode = 0;
        return;
    }

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        Started = Status::fromErrno("/bin/bash");
        return;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        Started = Status::fromErrno("/bin/bash");
        ::close(output[0]);
        ::close(output[1]);
        return;
    }
    if (pid == 0) {
        // A session of its own and no terminal: a tool that would ask for a
        // password on the terminal fails at once instead of waiting.
        ::setsid();
        const int nullInput = ::open("/dev/null", O_RDONLY);
        ::dup2(nullInput >= 0 ? nullInput : output[1], 0);
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        resetChildState();
        if (exec.folder && ::chdir(exec.folder) != 0)
            _exit(127);
        ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    ::close(output[1]);
    ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);

    // Read until the shell has ended. A background process it left behind may
    // still hold the pipe open, and may keep writing so that the pipe never
    // runs dry: the shell's end is looked for between reads too, and the
    // reads after it are bounded.
    int status = 0;
    bool reaped = false;
    std::chrono::steady_clock::time_point drainUntil;
    const auto noteReaped = [&] {
        reaped = true;
        drainUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    };
    char chunk[65536];
    for (;;) {
        struct pollfd fd {output[0], POLLIN, 0};
        ::poll(&fd, 1, reaped ? 0 : 50);
        const ssize_t n = ::read(output[0], chunk, sizeof chunk);
        if (n > 0) {
            Result.append(chunk, static_cast<size_t>(n));
            if (!reaped) {
                const pid_t done = ::waitpid(pid, &status, WNOHANG);
                if (done == pid || (done < 0 && errno != EINTR))
                    noteReaped();
            } else if (std::chrono::steady_clock::now() >= drainUntil) {
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const bool endOfOutput = n == 0 || (n < 0 && errno != EAGAIN);
        if (!reaped) {
            const pid_t done = ::waitpid(pid, &status, endOfOutput ? 0 : WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR))
                noteReaped();
            continue;   // one more pass drains what is left
        }
        break;
    }
    ::close(output[0]);
    ErrorCode = statusToCode(status);
}

bool Shell::IsRunning()
{
    if (m_pid <= 0 || m_exited)
        return false;
    if (hasEnded(m_pid, m_exitStatus)) {
        m_exited = true;
        ErrorCode = m_exitStatus;
        // What the shell wrote just before it ended may still be on its way
        // through the terminal; collect it now so the last read misses nothing.
        // A process left behind may go on writing: the wait is bounded.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        for (int quiet = 0; quiet < 3 && m_master >= 0 && std::chrono::steady_clock::now() < until;) {
            struct pollfd fd {m_master, POLLIN, 0};
            if (::poll(&fd, 1, 10) <= 0) {
                ++quiet;
                continue;
            }
            const size_t before = m_buffer.size();
            Poll();
            if (m_buffer.size() == before)
                break;   // hung up: nothing more will come
        }
        return false;
    }
    return true;
}

void Shell::Poll()
{
    if (m_master < 0)
        return;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;   // EAGAIN: nothing more now; EIO: every writer has gone
    }
}

std::string Shell::ReadAll()
{
    Poll();
    std::string text;
    text.swap(m_buffer);
    return text;
}

void Shell::WriteLine(const std::string& text)
{
    if (m_master < 0)
        return;
    std::string line = text + "\n";
    // What is typed may be a password: the copy is wiped however we leave.
    struct Wipe {
        std::string& text;
        ~Wipe() { ::explicit_bzero(text.data(), text.size()); }
    } wipe {line};
    size_t written = 0;
    int stalls = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_master, line.data() + written, line.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            stalls = 0;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && stalls < 100) {
            // The terminal's input queue is full: let the child read, and
            // keep its output flowing meanwhile so neither side blocks.
            ++stalls;
            Poll();
            struct pollfd fd {m_master, POLLOUT, 0};
            ::poll(&fd, 1, 20);
            continue;
        }
        return;
    }
}

void Shell::Close()
{
    if (m_pid <= 0) {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
        return;
    }

    ProcessTree tree(m_pid);
    // Freeze the whole tree first, so that nothing forks or hands its
    // children to init while we collect it.
    std::vector<pid_t> members = tree.scan();
    for (int round = 0; round < 10; ++round) {
        signalAll(members, SIGSTOP);
        const std::vector<pid_t> again = tree.scan();
        if (again == members)
            break;
        members = again;
    }
    // Politely first: a hang-up, as when a terminal window closes, and a
    // termination request; the stopped ones are woken to receive them.
    signalAll(members, SIGHUP);
    signalAll(members, SIGTERM);
    signalAll(members, SIGCONT);
    // Closing our side of the terminal hangs it up, which also ends the
    // processes we may not signal (su and sudo run as another user).
    if (m_master >= 0) {
        Poll();
        ::close(m_master);
        m_master = -1;
    }

    const auto noteLeaderEnd = [this] {
        if (!m_exited && hasEnded(m_pid, m_exitStatus))
            m_exited = true;
    };

    using clock = std::chrono::steady_clock;
    const auto politeUntil = clock::now() + std::chrono::milliseconds(300);
    while (clock::now() < politeUntil) {
        noteLeaderEnd();
        members = tree.scan();
        if (members.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Whatever is left (it ignored or outlived the requests) is killed.
    const auto killUntil = clock::now() + std::chrono::seconds(2);
    while (!members.empty() && clock::now() < killUntil) {
        signalAll(members, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        noteLeaderEnd();
        members = tree.scan();
    }
    if (!m_exited)
        ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!m_exited) {
        m_exited = true;
        m_exitStatus = statusToCode(status);
    }
    ErrorCode = m_exitStatus;
    m_pid = -1;
}

} // namespace quillon
