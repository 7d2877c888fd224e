// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real second user for tests that need someone else: made with useradd,
// removed with userdel when the object goes, also when the test fails.
#include "TestSupport.h"

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon::test {

class TestUser {
public:
    TestUser()
    {
        static int serial = 0;
        m_name = "qlt" + std::to_string(::getpid()) + "u" + std::to_string(++serial);
        if (::geteuid() != 0) {
            m_skipReason = "making a user needs root";
            return;
        }
        const CommandResult made =
            run("useradd -M -N -d /nonexistent -s /usr/sbin/nologin " + quote(m_name));
        if (made.status != 0) {
            m_skipReason = "useradd failed: " + made.output;
            return;
        }
        m_made = true;
        if (const passwd* entry = ::getpwnam(m_name.c_str())) {
            m_uid = entry->pw_uid;
            m_gid = entry->pw_gid;
        } else {
            m_skipReason = "the new user is not in the user database";
        }
    }
    ~TestUser()
    {
        if (m_made)
            run("userdel " + quote(m_name));
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    // Empty when the user is there to use, else why not.
    const std::string& skipReason() const { return m_skipReason; }
    const std::string& name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Runs work in a child process that is this user alone (no root groups
    // left), with the caller's environment; its result is the exit status,
    // -1 when the child did not end normally.
    int runAs(const std::function<int()>& work) const
    {
        const pid_t child = ::fork();
        if (child < 0)
            return -1;
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(m_gid, m_gid, m_gid) != 0 ||
                ::setresuid(m_uid, m_uid, m_uid) != 0)
                ::_exit(125);
            ::_exit(work());
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string m_name;
    std::string m_skipReason;
    bool m_made = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

} // namespace quillon::test

#define QUILLON_SKIP_WITHOUT_USER(user)                              \
    do {                                                              \
        if (!(user).skipReason().empty()) GTEST_SKIP() << (user).skipReason(); \
    } while (0)
