// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real accounts for the authentication tests: an administrator (in the
// administrators' group, with a known password, a bash login shell and a home
// of its own) and an ordinary user (known password, not an administrator).
// They are made once per test program and removed again at its end, also
// when tests fail; accounts left by a test program that was killed are
// removed by the next one.
//
// The conversations must run as someone who is not root, or su would not ask:
// AsUser runs a piece of the test in a child process that is that user alone,
// with a home of its own and an offscreen Qt application, and reports the
// child's failed expectations to the test.
#include "TestSupport.h"
#include "auth/Authorize.h"
#include "ui/DesktopWindows.h"
#include "ui/ImplicitWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quillon::test {

struct AuthAccount {
    std::string name;
    std::string password;
    std::string fullName;
    std::string home;
    uid_t uid = 0;
    gid_t gid = 0;
};

class AuthUsers : public ::testing::Environment {
public:
    static AuthUsers& get()
    {
        static AuthUsers* users = [] {
            auto* made = new AuthUsers();
            ::testing::AddGlobalTestEnvironment(made);
            return made;
        }();
        return *users;
    }

    AuthAccount admin;
    AuthAccount ordinary;
    std::string skipReason = "the accounts are not made yet";

    void SetUp() override
    {
        if (::geteuid() != 0) {
            skipReason = "making accounts needs root";
            return;
        }
        if (!::getgrnam("sudo")) {
            skipReason = "no group sudo";
            return;
        }
        removeLeftovers();
        const std::string stem = "qla" + std::to_string(::getpid());
        // Passwords with a space, quotes and a dollar sign: they reach su and
        // sudo as typed, never through a shell.
        admin = {stem + "a", "Adm 'pw\" $HOME 1", "Quillon Admin", "", 0, 0};
        ordinary = {stem + "o", "Ord pw `x` 2", "Quillon Ordinary", "", 0, 0};
        if (!make(admin, true) || !make(ordinary, false))
            return;
        skipReason.clear();
    }

    void TearDown() override
    {
        for (AuthAccount* account : {&admin, &ordinary}) {
            if (account->name.empty())
                continue;
            remove(account->name);
            account->name.clear();
        }
    }

private:
    // Both accounts get a home in a fresh folder of their own, with a bash
    // start-up file that keeps every line in the history file, so that a
    // test can tell what reached the shell.
    bool make(AuthAccount& account, bool administrator)
    {
        char folder[] = "/tmp/quillon-auth-XXXXXX";
        if (!::mkdtemp(folder)) {
            skipReason = "no temporary folder";
            return false;
        }
        ::chmod(folder, 0755);
        account.home = std::string(folder) + "/home";
        const std::string groups = administrator ? " -G sudo" : "";
        const CommandResult made = run("useradd -m -d " + quote(account.home) + " -s /bin/bash -c " +
                                       quote(account.fullName + ",,,") + groups + " " + quote(account.name));
        if (made.status != 0) {
            skipReason = "useradd failed: " + made.output;
            account.name.clear();
            return false;
        }
        const CommandResult set = run("printf '%s:%s\\n' " + quote(account.name) + " " + quote(account.password) +
                                      " | chpasswd");
        const passwd* entry = ::getpwnam(account.name.c_str());
        if (set.status != 0 || !entry) {
            skipReason = "chpasswd failed: " + set.output;
            return false;
        }
        account.uid = entry->pw_uid;
        account.gid = entry->pw_gid;
        writeFile(account.home + "/.bashrc",
                  "HISTCONTROL=\nHISTSIZE=1000\nHISTFILE=~/.bash_history\nshopt -s histappend\nPROMPT_COMMAND='history -a'\n");
        run("chown -R " + quote(account.name) + ": " + quote(account.home));
        return true;
    }

    static void remove(const std::string& name)
    {
        const passwd* entry = ::getpwnam(name.c_str());
        const std::string home = entry ? entry->pw_dir : "";
        run("pkill -KILL -u " + quote(name) + " 2>/dev/null; userdel -f " + quote(name) + " 2>/dev/null; rm -rf " +
            quote("/run/sudo/ts/" + name) + " /var/lib/sudo/lectured/" + quote(name));
        if (home.rfind("/tmp/quillon-auth-", 0) == 0)
            run("rm -rf " + quote(home.substr(0, home.rfind('/'))));
    }

    // Accounts named after a test process that no longer runs.
    static void removeLeftovers()
    {
        setpwent();
        std::vector<std::string> stale;
        while (const passwd* entry = getpwent()) {
            const std::string name = entry->pw_name;
            if (name.rfind("qla", 0) != 0 || name.size() < 5)
                continue;
            const std::string digits = name.substr(3, name.size() - 4);
            if (digits.find_first_not_of("0123456789") != std::string::npos || digits.empty())
                continue;
            if (::kill(static_cast<pid_t>(std::stol(digits)), 0) != 0 && errno == ESRCH)
                stale.push_back(name);
        }
        endpwent();
        for (const auto& name : stale)
            remove(name);
    }
};

// Runs body in a child process that is account alone, with HOME at its home,
// a QApplication (offscreen unless a display is given) and the caller's other settings. The child's
// failed expectations are printed by the child and fail the test here.
// With a display given, the child's application runs on that X server instead.
inline void AsUser(const AuthAccount& account, const std::function<void()>& body, const std::string& display = "")
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::initgroups(account.name.c_str(), account.gid) != 0 ||
            ::setresgid(account.gid, account.gid, account.gid) != 0 ||
            ::setresuid(account.uid, account.uid, account.uid) != 0)
            ::_exit(125);
        ::setenv("HOME", account.home.c_str(), 1);
        ::setenv("USER", account.name.c_str(), 1);
        ::setenv("LOGNAME", account.name.c_str(), 1);
        const std::string runtime = account.home + "/.runtime";
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (display.empty()) {
            ::unsetenv("DISPLAY");
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        if (::chdir(account.home.c_str()) != 0)
            ::_exit(125);
        static int argc = 1;
        static char name[] = "quillon-auth-tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        InstallWindowHooks();
        body();
        const bool failed = ::testing::Test::HasFailure();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_NE(WEXITSTATUS(status), 125) << "could not become " << account.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "expectations failed as " << account.name << " (see above)";
}

// Runs body in a child process with a mount namespace of its own, in which
// a changed copy of folder (/etc/sudoers.d, /etc/pam.d) is mounted over it:
// the machine's own configuration is untouched. edit is a bash command run
// in the copy. The child's failed expectations fail the test here.
inline void WithChangedCopyOf(const std::string& folder, const std::string& edit, const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(125);
        char copy[] = "/tmp/quillon-etc-XXXXXX";
        if (!::mkdtemp(copy))
            ::_exit(125);
        const CommandResult made = run("cp -a " + quote(folder + "/.") + " " + quote(copy) + " && chmod --reference=" +
                                       quote(folder) + " " + quote(copy) + " && cd " + quote(copy) + " && (" + edit +
                                       ") && mount --bind " + quote(copy) + " " + quote(folder));
        if (made.status != 0) {
            std::fprintf(stderr, "could not change %s: %s\n", folder.c_str(), made.output.c_str());
            ::_exit(125);
        }
        body();
        const bool failed = ::testing::Test::HasFailure();
        run("umount " + quote(folder) + "; rm -rf " + quote(copy));
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 125) << "could not change " << folder;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "expectations failed with a changed " << folder << " (see above)";
}

// Plays the user at the Authenticate window: each time the window is up
// and waiting, the next step is taken; a message box is answered with OK
// and its text kept. A window that comes when no step is left is cancelled
// and counted, so a test never hangs on a question it did not expect.
class WindowUser {
public:
    struct Step {
        enum Kind { Login, Cancel } kind;
        std::optional<std::string> name;   // none: leave the name field as it is
        std::string password;
    };

    explicit WindowUser(std::vector<Step> steps = {}) : m_steps(std::move(steps))
    {
        m_timer.setInterval(30);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }

    std::vector<std::string> messages;      // texts of the message boxes, in order
    std::vector<std::string> nameFieldSeen; // the name field when each step began
    int unexpectedWindows = 0;
    size_t stepsTaken() const { return m_next; }
    // Called as a login is about to be given (while the user types it).
    std::function<void()> beforeLogin;

private:
    void tick()
    {
        // Message boxes come while a step is still running (the OK button's
        // check shows them), so they are answered first.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                messages.push_back(box->text().toStdString());
                box->accept();
                return;
            }
        }
        if (m_busy)
            return;
        Authorize* window = ImplicitWindow<Authorize>::existing();
        if (!window || !window->isVisible()) {
            m_waited = 0;
            return;
        }
        // The window fills its name field when it becomes active, which
        // comes a moment after it shows; a user sees it filled (up to a second).
        if (!window->isActiveWindow() && ++m_waited < 30)
            return;
        m_waited = 0;
        m_busy = true;
        if (m_next >= m_steps.size()) {
            ++unexpectedWindows;
            QTimer::singleShot(0, window, [this, window] {
                window->CancelButton->click();
                m_busy = false;
            });
            return;
        }
        const Step step = m_steps[m_next++];
        nameFieldSeen.push_back(window->Namefield->text().toStdString());
        // Clicked from the event loop, not from inside this timer's turn:
        // the timer does not fire again while its handler runs, and the
        // click may show a message box that must be answered meanwhile.
        QTimer::singleShot(0, window, [this, window, step] {
            if (step.kind == Step::Cancel) {
                window->CancelButton->click();
            } else {
                if (beforeLogin)
                    std::exchange(beforeLogin, {})();
                if (step.name)
                    window->Namefield->setText(QString::fromStdString(*step.name));
                window->PasswordField->setText(QString::fromStdString(step.password));
                window->OkayButton->click();
            }
            m_busy = false;
        });
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    bool m_busy = false;
    int m_waited = 0;
    QTimer m_timer;
};

inline WindowUser::Step CancelTheWindow()
{
    return {WindowUser::Step::Cancel, std::nullopt, ""};
}

inline WindowUser::Step LoginAs(const AuthAccount& account)
{
    return {WindowUser::Step::Login, account.name, account.password};
}

#define QUILLON_SKIP_WITHOUT_ACCOUNTS()                                                           \
    do {                                                                                          \
        if (!::quillon::test::AuthUsers::get().skipReason.empty())                                \
            GTEST_SKIP() << ::quillon::test::AuthUsers::get().skipReason;                         \
    } while (0)

} // namespace quillon::test
