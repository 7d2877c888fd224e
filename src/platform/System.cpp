// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/System.h"

#include "platform/EventLoop.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <langinfo.h>
#include <strings.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>

namespace quillon::sys {

void DefaultSignalsInChild()
{
    // The mask is emptied first. Resetting SIGKILL and SIGSTOP, which cannot be changed, fails and
    // is passed over.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        signal(sig, SIG_DFL);
}

// sys1, sys2 and sys3 give the same level as separate numbers: major, minor and bug-fix.
bool Gestalt(const std::string& selector, int& value)
{
    // Answered as 10.5.0: "sysv" packs the version as binary-coded decimal.
    if (selector == "sysv")
        value = 0x1050;
    else if (selector == "sys1")
        value = 10;
    else if (selector == "sys2")
        value = 5;
    else if (selector == "sys3")
        value = 0;
    else
        return false;
    return true;
}

namespace {

WindowHooks& windowHooks()
{
    // Built on first use, whatever order statics start in; it is the one set of hooks every call
    // below reads.
    static WindowHooks hooks;
    return hooks;
}

} // namespace

void SetWindowHooks(WindowHooks hooks) { windowHooks() = std::move(hooks); }

bool IsAppFrontmost()
{
    const auto& frontmost = windowHooks().isFrontmost;
    // An empty hook converts to false, so with no windows nothing is frontmost.
    return frontmost && frontmost();
}

void SetAppFrontmost()
{
    if (const auto& raise = windowHooks().bringToFront)
        raise();
}

void Beep()
{
    if (const auto& beep = windowHooks().beep)
        beep();
}

bool ShowURL(const std::string& url)
{
    const auto& show = windowHooks().showURL;
    return show && show(url);
}

namespace {

// The program's own name and its process id head every line, as syslog
// writes them itself; left to its default, syslog heads each line with the
// name the program was started by and no process id.
void openLog()
{
    // Runs once, on the first log line, even across threads; syslog keeps the name's pointer, and
    // a literal lives as long as the program.
    static const bool opened = [] {
        ::openlog("quillon", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
}

} // namespace

void DebugLog(const std::string& line)
{
    openLog();
    ::syslog(LOG_USER | LOG_DEBUG, "%s", line.c_str());
}

void LogFailure(const std::string& line)
{
    openLog();
    ::syslog(LOG_USER | LOG_WARNING, "%s", line.c_str());
}

std::string ProcessName()
{
    return program_invocation_short_name ? program_invocation_short_name : "";
}

pid_t ProcessID()
{
    return ::getpid();
}

void UseTheUsersLocale()
{
    ::setlocale(LC_ALL, "");
    // Characters already in UTF-8: the user's locale stands unchanged.
    const char* codeset = ::nl_langinfo(CODESET);
    if (codeset && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0))
        return;
    std::string characters = ::setlocale(LC_CTYPE, nullptr) ? ::setlocale(LC_CTYPE, nullptr) : "C";
    // Only the part before the code set and modifier stays: "de_DE.ISO-8859-1@euro" gives
    // "de_DE.UTF-8". When that locale is not installed, C.UTF-8 and then C.utf8 are tried.
    characters = characters.substr(0, characters.find_first_of(".@")) + ".UTF-8";
    if (!::setlocale(LC_CTYPE, characters.c_str()) && !::setlocale(LC_CTYPE, "C.UTF-8"))
        ::setlocale(LC_CTYPE, "C.utf8");
}

void DoEvents() { loop::Turn(); }

bool IsRunningProgram(const std::string& path)
{
    // Without O_TRUNC the open changes nothing. O_NONBLOCK keeps a FIFO from blocking, and
    // O_NOCTTY keeps a terminal from becoming ours.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Any other refusal (no permission, a link, no file) is not a running program.
    return errno == ETXTBSY;
}

} // namespace quillon::sys
