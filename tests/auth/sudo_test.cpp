// SPDX-License-Identifier: GPL-3.0-or-later
// Root commands through the real su and sudo, as a user for whom su asks.
#include "AuthTestUsers.h"
#include "DialogAnswerer.h"

#include "app/App.h"
#include "app/Console.h"
#include "platform/Failures.h"
#include "platform/LibraryModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace quillon::test {
namespace {

const AuthUsers& users = AuthUsers::get();

Authorize& window()
{
    return ImplicitWindow<Authorize>::get();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

void waitFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// A folder every user may look into, for what root makes.
class SharedFolder {
public:
    SharedFolder() { ::chmod(m_dir.path().c_str(), 0755); }
    std::string operator/(const std::string& name) const { return m_dir / name; }
    const std::string& path() const { return m_dir.path(); }
    std::set<std::string> names() const
    {
        std::set<std::string> result;
        if (DIR* dir = ::opendir(m_dir.path().c_str())) {
            while (dirent* e = ::readdir(dir)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..")
                    result.insert(name);
            }
            ::closedir(dir);
        }
        return result;
    }

private:
    TempDir m_dir;
};

uid_t ownerOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

class SudoConversation : public ::testing::Test {
protected:
    void SetUp() override { QUILLON_SKIP_WITHOUT_ACCOUNTS(); }
    const AuthAccount& admin = users.admin;
    const AuthAccount& ordinary = users.ordinary;
};

// ---------------------------------------------------------------------------
// Both roads to a login

TEST_F(SudoConversation, OrdinaryUserNamesAnAdministratorAndTheCommandRunsAsRoot)
{
    SharedFolder folder;
    const std::string made = folder / "made by root";
    AsUser(ordinary, [&] {
        WindowUser user({LoginAs(admin)});
        Authorize& auth = window();
        EXPECT_TRUE(auth.DoSudo("touch " + LibraryModule::EscapeUnixMetaCharacter(made) + " && /usr/bin/id -u", 0))
            << auth.SudoResult;
        EXPECT_TRUE(contains(auth.SudoResult, "\n0\n")) << auth.SudoResult;
        EXPECT_EQ(ownerOf(made), 0u);
        EXPECT_TRUE(auth.Ready);
        EXPECT_EQ(auth.LoginName, admin.name);
        EXPECT_EQ(auth.MyPID, "") << "no child shell is running now";

        // Within the idle period the next command asks nothing.
        EXPECT_TRUE(auth.DoSudo("rm " + LibraryModule::EscapeUnixMetaCharacter(made), 20)) << auth.SudoResult;
        EXPECT_EQ(user.stepsTaken(), 1u);
        EXPECT_EQ(user.unexpectedWindows, 0);
        EXPECT_TRUE(user.messages.empty());
    });
    EXPECT_EQ(folder.names(), std::set<std::string>{});
}

TEST_F(SudoConversation, AdministratorGivesTheirOwnPassword)
{
    SharedFolder folder;
    const std::string made = folder / "made";
    AsUser(admin, [&] {
        // The name field comes filled with the administrator's full name,
        // which the lookup turns back into the short name.
        WindowUser user({{WindowUser::Step::Login, std::nullopt, admin.password}});
        Authorize& auth = window();
        EXPECT_TRUE(auth.DoSudo("touch " + LibraryModule::EscapeUnixMetaCharacter(made), 0)) << auth.SudoResult;
        ASSERT_EQ(user.nameFieldSeen.size(), 1u);
        EXPECT_EQ(user.nameFieldSeen[0], admin.fullName);
        EXPECT_EQ(auth.LoginName, admin.name);
        EXPECT_EQ(ownerOf(made), 0u);
    });
}

// ---------------------------------------------------------------------------
// The name field, filled in for an administrator

// Sets an account's full name for the life of the object.
class FullName {
public:
    FullName(const AuthAccount& account, const std::string& name) : m_account(account)
    {
        run("usermod -c " + quote(name + ",,,") + " " + quote(account.name));
    }
    ~FullName() { run("usermod -c " + quote(m_account.fullName + ",,,") + " " + quote(m_account.name)); }

private:
    const AuthAccount& m_account;
};

struct ActivateCase {
    const char* name;
    bool administrator;
    std::string fullName;
    bool shortNameShown;   // else the full name; for a non-administrator the field keeps its text
};

void PrintTo(const ActivateCase& c, std::ostream* os)
{
    *os << c.name;
}


class ActivateFillsName : public SudoConversation, public ::testing::WithParamInterface<ActivateCase> {};

TEST_P(ActivateFillsName, ForAnAdministratorOnly)
{
    const ActivateCase& c = GetParam();
    const AuthAccount& account = c.administrator ? users.admin : users.ordinary;
    FullName name(account, c.fullName);
    AsUser(account, [&] {
        Authorize auth;
        auth.Namefield->setText("earlier");
        auth.PasswordField->setText("typed");
        auth.Event_Activate();
        const std::string expected = !c.administrator ? "earlier" : c.shortNameShown ? account.name : c.fullName;
        EXPECT_EQ(auth.Namefield->text().toStdString(), expected);
        EXPECT_TRUE(auth.PasswordField->text().isEmpty());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActivateFillsName,
    ::testing::Values(ActivateCase{"PlainName", true, "Quillon Admin", false},
                      ActivateCase{"AccentedName", true, "René Admin", true},
                      ActivateCase{"SharpSOnly", true, "Quillon Straße", false},
                      ActivateCase{"NotAnAdministrator", false, "Quillon Ordinary", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Logins that are refused

struct RefusedCase {
    const char* name;
    bool administrator;       // the account named: the administrator, else the ordinary user
    bool rightPassword;
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}


class RefusedLogin : public SudoConversation, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLogin, TellsWhyAndRunsNothing)
{
    const RefusedCase& c = GetParam();
    const AuthAccount& named = c.administrator ? admin : ordinary;
    const std::string password = c.rightPassword ? named.password : named.password + "x";
    SharedFolder folder;
    const std::string made = folder / "made";
    AsUser(ordinary, [&] {
        WindowUser user({{WindowUser::Step::Login, named.name, password}, CancelTheWindow()});
        Authorize& auth = window();
        EXPECT_FALSE(auth.DoSudo("touch " + LibraryModule::EscapeUnixMetaCharacter(made), 0));
        EXPECT_EQ(user.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(user.stepsTaken(), 2u) << "the window stays up after a refusal";
        EXPECT_FALSE(auth.Ready);
        EXPECT_EQ(auth.LoginName, "*");
    });
    EXPECT_EQ(folder.names(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLogin,
    ::testing::Values(RefusedCase{"WrongPassword", true, false, "Login incorrect."},
                      RefusedCase{"NotAnAdministrator", false, true, "Authentication incorrect."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SudoConversation, ATypedNameIsNeverRunAsACommand)
{
    SharedFolder folder;
    const std::string made = folder / "made";
    ::chmod(folder.path().c_str(), 0777);
    AsUser(ordinary, [&] {
        const std::string hostile = "x; touch " + made + " $(touch " + made + ") `touch " + made + "`";
        WindowUser user({{WindowUser::Step::Login, hostile, admin.password}, CancelTheWindow()});
        Authorize& auth = window();
        EXPECT_FALSE(auth.DoSudo("true", 0));
        EXPECT_EQ(user.messages, std::vector<std::string>{"Login incorrect."});
    });
    EXPECT_EQ(folder.names(), std::set<std::string>{});
}

TEST_F(SudoConversation, CancelReturnsFalse)
{
    AsUser(ordinary, [&] {
        WindowUser user({CancelTheWindow()});
        Authorize& auth = window();
        EXPECT_FALSE(auth.DoSudo("true", 0));
        EXPECT_EQ(user.stepsTaken(), 1u);
        EXPECT_FALSE(auth.Ready);
    });
}

// Cancel pressed while su checks the login: the check stops there, with no
// message and no login, and the command does not run. A file named like the
// administrator lies in the folder the program runs in, where a check that
// went on with the wiped name "*" would find it.
TEST_F(SudoConversation, CancelDuringTheCheckStopsIt)
{
    SharedFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    const std::string ran = folder / "ran";
    AsUser(ordinary, [&] {
        writeFile(std::string(::getenv("HOME")) + "/" + admin.name, "");
        Authorize& auth = window();
        std::vector<std::string> messages;
        bool clicked = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    messages.push_back(box->text().toStdString());
                    box->accept();
                    return;
                }
            }
            if (clicked || !auth.isVisible())
                return;
            clicked = true;
            QTimer::singleShot(0, &auth, [&] {
                auth.Namefield->setText(QString::fromStdString(admin.name));
                auth.PasswordField->setText(QString::fromStdString(admin.password));
                // Cancel comes while OK's check runs.
                QTimer::singleShot(0, &auth, [&] { auth.CancelButton->click(); });
                auth.OkayButton->click();
            });
        });
        poll.start(30);
        EXPECT_FALSE(auth.DoSudo("touch " + LibraryModule::EscapeUnixMetaCharacter(ran), 0));
        EXPECT_TRUE(clicked);
        EXPECT_FALSE(auth.Ready);
        EXPECT_FALSE(auth.isVisible());
        waitFor(500);
        EXPECT_TRUE(messages.empty()) << messages.front();
    });
    EXPECT_FALSE(exists(ran));
}

// Root's commands start from "/": a program whose own folder was deleted
// logs in and runs them all the same.
TEST_F(SudoConversation, StartedFromADeletedFolderItWorks)
{
    AsUser(ordinary, [&] {
        const std::string gone = std::string(::getenv("HOME")) + "/gone";
        ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(gone.c_str()), 0);
        ASSERT_EQ(::rmdir(gone.c_str()), 0);
        WindowUser user({LoginAs(admin)});
        Authorize& auth = window();
        EXPECT_TRUE(auth.DoSudo("/usr/bin/id -u", 20)) << auth.SudoResult;
        EXPECT_TRUE(contains(auth.SudoResult, "\n0\n")) << auth.SudoResult;
        EXPECT_TRUE(user.messages.empty()) << user.messages.front();
    });
}

// The user's own processes cannot read a held password out of the program:
// gcore run as the same user, as an attacker with the user's rights would,
// finds it in no core.
TEST_F(SudoConversation, AHeldPasswordStaysOutOfTheUsersOtherProcesses)
{
    if (::access("/usr/bin/gcore", X_OK) != 0)
        GTEST_SKIP() << "gcore is not installed";
    AsUser(ordinary, [&] {
        // Becoming the user made this child undumpable; a program the user
        // starts is not.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        ASSERT_TRUE(auth.DoSudo("true", 20)) << auth.SudoResult;
        const std::string cores = std::string(::getenv("HOME")) + "/cores";
        ASSERT_EQ(::mkdir(cores.c_str(), 0700), 0);
        run("/usr/bin/gcore -o " + quote(cores + "/core") + " " + std::to_string(::getpid()) + " >/dev/null 2>&1");
        bool found = false;
        if (DIR* dir = ::opendir(cores.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                if (e->d_name[0] != '.')
                    found = found || contains(readFile(cores + "/" + e->d_name), admin.password);
            }
            ::closedir(dir);
        }
        EXPECT_FALSE(found) << "a core of the program held the administrator's password";
    });
}

// sudo keeps no ticket from the program's runs: with one ticket for all of
// the administrator's terminals, the administrator could otherwise run
// sudo -n without a password after the program was done.
TEST_F(SudoConversation, NoSudoTicketOutlivesTheRun)
{
    WithChangedCopyOf("/etc/sudoers.d", "printf 'Defaults timestamp_type=global\\n' > quillon-test && chmod 0440 quillon-test",
                      [&] {
                          run("rm -f " + quote("/run/sudo/ts/" + admin.name));
                          AsUser(ordinary, [&] {
                              Authorize& auth = window();
                              ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
                              EXPECT_TRUE(auth.DoSudo("true", 20)) << auth.SudoResult;
                              EXPECT_TRUE(auth.DoSudo("true", 20)) << auth.SudoResult;
                          });
                          EXPECT_NE(run("runuser -u " + quote(admin.name) + " -- /usr/bin/sudo -n true").status, 0)
                              << "a sudo ticket was left for the administrator";
                          run("rm -f " + quote("/run/sudo/ts/" + admin.name));
                      });
}

// The administrator's account changed for the object's life (an empty or
// an expired password); its password is set again afterwards.
class ChangedAdministrator {
public:
    ChangedAdministrator(const AuthAccount& account, const std::string& change) : m_account(account)
    {
        changed = run(change).status == 0;
    }
    ~ChangedAdministrator()
    {
        run("printf '%s:%s\\n' " + quote(m_account.name) + " " + quote(m_account.password) + " | chpasswd");
    }
    bool changed = false;

private:
    const AuthAccount& m_account;
};

// An administrator with an empty password: su asks nothing, and the run goes
// on without waiting for a question that never comes.
TEST_F(SudoConversation, EmptyPasswordIsNoEndlessWait)
{
    ChangedAdministrator empty(admin, "passwd -d " + quote(admin.name));
    ASSERT_TRUE(empty.changed);
    SharedFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    const std::string out = folder / "out";
    AsUser(ordinary, [&] {
        WindowUser user({{WindowUser::Step::Login, admin.name, ""}});
        Authorize& auth = window();
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(auth.DoSudo("/usr/bin/id -u > " + LibraryModule::EscapeUnixMetaCharacter(out), 40))
            << auth.SudoResult;
        EXPECT_LT(timer.elapsed(), 20000);
    });
    EXPECT_EQ(readFile(out), "0\n");
}

// An expired password: su demands a new one. The user hears so at once.
TEST_F(SudoConversation, ExpiredPasswordIsToldAtOnce)
{
    ChangedAdministrator expired(admin, "chage -d 0 " + quote(admin.name));
    ASSERT_TRUE(expired.changed);
    AsUser(ordinary, [&] {
        WindowUser user({LoginAs(admin)});
        Authorize& auth = window();
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(auth.DoSudo("true", 0));
        EXPECT_LT(timer.elapsed(), 20000);
        ASSERT_FALSE(user.messages.empty());
        EXPECT_EQ(user.messages[0], "The administrator's password has expired. Change it, then try again.");
    });
}

// The program itself runs as root: su would ask root nothing, so no login is
// asked for and the command runs at once.
TEST_F(SudoConversation, AsRootTheCommandRunsWithoutALogin)
{
    SharedFolder folder;
    const std::string out = folder / "out";
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "quillon-auth-tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        InstallWindowHooks();
        WindowUser user;
        Authorize& auth = window();
        const RootRun run = auth.RunAsRoot("/usr/bin/id -u > " + LibraryModule::EscapeUnixMetaCharacter(out), 20);
        EXPECT_TRUE(run.Succeeded()) << auth.SudoResult;
        EXPECT_EQ(run.status, 0);
        // What a failing command prints is its output, never a reason of the run's.
        const RootRun failed = auth.RunAsRoot("printf 'Error:  Shell timed out.'; exit 3", 20);
        EXPECT_EQ(failed.end, RootRun::End::Ran);
        EXPECT_EQ(failed.status, 3);
        EXPECT_EQ(failed.Reason(), "");
        EXPECT_EQ(auth.SudoResult, "Error:  Shell timed out.");
        EXPECT_EQ(user.unexpectedWindows, 0);
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(out), "0\n");
}

// su waits without asking for the password (a PAM module that waits for a
// fingerprint reader, here one that sleeps while a switch file exists): the
// wait has a limit and ends as a told failure.
TEST_F(SudoConversation, SuThatAsksNothingEndsAsAToldFailure)
{
    SharedFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    const std::string wait = folder / "wait";
    const std::string script = "#!/bin/sh\n[ -e " + quote(wait) + " ] && sleep 50\nexit 0\n";
    WithChangedCopyOf("/etc/pam.d",
                      "printf '%s' " + quote(script) + " > quillon-wait && chmod 0755 quillon-wait && sed -i " +
                          quote("1i auth optional pam_exec.so quiet /etc/pam.d/quillon-wait") + " su",
                      [&] {
                          AsUser(ordinary, [&] {
                              Authorize& auth = window();
                              ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
                              writeFile(wait, "");
                              QElapsedTimer timer;
                              timer.start();
                              EXPECT_FALSE(auth.DoSudo("true", 0));
                              EXPECT_LT(timer.elapsed(), 40000);
                              EXPECT_EQ(auth.SudoResult, "Error:  su did not ask for the password.");
                          });
                      });
}

// sudo set to ask for root's or the target's password (rootpw, targetpw):
// the administrator's password is not tried there, and the user hears that
// sudo asks for another password. sudo's own log has no failed attempt.
class OtherPasswordAsked : public SudoConversation, public ::testing::WithParamInterface<const char*> {};

TEST_P(OtherPasswordAsked, IsToldAndNotGuessed)
{
    SharedFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    const std::string out = folder / "out";
    TempDir logs;
    const std::string log = logs / "sudo.log";
    WithChangedCopyOf("/etc/sudoers.d",
                      "printf 'Defaults %s\\nDefaults logfile=%s\\n' " + quote(GetParam()) + " " + quote(log) +
                          " > quillon-test && chmod 0440 quillon-test",
                      [&] {
                          AsUser(ordinary, [&] {
                              Authorize& auth = window();
                              ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
                              EXPECT_FALSE(auth.DoSudo("touch " + LibraryModule::EscapeUnixMetaCharacter(out), 0));
                              EXPECT_EQ(auth.SudoResult,
                                        "Error:  sudo asks for another password than the administrator's.");
                          });
                      });
    EXPECT_FALSE(exists(out));
    EXPECT_FALSE(contains(readFile(log), "incorrect password")) << readFile(log);
}

INSTANTIATE_TEST_SUITE_P(Defaults, OtherPasswordAsked, ::testing::Values("rootpw", "targetpw"));

TEST_F(SudoConversation, DoLoginChecksWithoutTheWindow)
{
    AsUser(ordinary, [&] {
        WindowUser user;
        Authorize& auth = window();
        EXPECT_FALSE(auth.DoLogin(admin.name, "not " + admin.password, false));
        EXPECT_FALSE(auth.DoLogin(ordinary.name, ordinary.password, false));
        EXPECT_TRUE(user.messages.empty()) << "DoLogin shows no message";
        EXPECT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        EXPECT_EQ(auth.DetailsCommand, "/bin/sh");
        EXPECT_TRUE(auth.DoSudo("true", 20)) << auth.SudoResult;
        EXPECT_EQ(user.unexpectedWindows, 0);
    });
}

// No process can be started (here: no file descriptor is left for the
// shell's pipe or terminal). That is said as such, never taken for a wrong
// password or a su that asked for none; the login stays for a later run.
TEST_F(SudoConversation, AShellThatCannotStartIsNoRefusal)
{
    AsUser(ordinary, [&] {
        WindowUser user;
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        const int lowestFree = ::dup(0);
        ASSERT_GE(lowestFree, 0);
        ::close(lowestFree);
        struct rlimit none = saved;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
        const int32_t check = auth.ValidatePassword(admin.name, admin.password);
        const RootRun run = auth.RunAsRoot("true", 20);
        const std::string sudoResult = auth.SudoResult;
        ::setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(check, static_cast<int32_t>(LoginCheck::PipeFailed));
        EXPECT_EQ(run.end, RootRun::End::ShellNotStarted);
        EXPECT_EQ(run.cause.error, EMFILE);
        EXPECT_EQ(sudoResult, "Error:  Could not open pipe: Too many open files.");
        EXPECT_TRUE(auth.Ready);
        EXPECT_TRUE(auth.DoSudo("true", 20)) << auth.SudoResult;
        EXPECT_EQ(user.unexpectedWindows, 0);
    });
}

TEST_F(SudoConversation, AfterTheIdleTimeItAsksAgain)
{
    AsUser(ordinary, [&] {
        WindowUser user({LoginAs(admin)});
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        auth.SetTimeOut(1);
        waitFor(2000);
        EXPECT_FALSE(auth.Ready);
        EXPECT_EQ(auth.Password, "*");
        EXPECT_TRUE(auth.DoSudo("true", 20)) << auth.SudoResult;
        EXPECT_EQ(user.stepsTaken(), 1u) << "the window was shown again";
    });
}

TEST_F(SudoConversation, SetTimeOutZeroKeepsTheLogin)
{
    AsUser(ordinary, [&] {
        WindowUser user;
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        auth.SetTimeOut(0);
        EXPECT_TRUE(auth.DoSudo("true", 20));
        waitFor(1500);
        EXPECT_TRUE(auth.Ready);
        EXPECT_FALSE(auth.ResetTimer->isActive());
    });
}

TEST_F(SudoConversation, DeAuthorizeWipesThePassword)
{
    AsUser(ordinary, [&] {
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        ASSERT_GT(auth.Password.size(), 15u) << "a password kept outside the string object";
        const char* kept = auth.Password.data();
        const size_t length = auth.Password.size();
        auth.DeAuthorize();
        EXPECT_EQ(auth.Password, "*");
        EXPECT_EQ(auth.LoginName, "*");
        EXPECT_FALSE(auth.Ready);
        EXPECT_TRUE(auth.PasswordField->text().isEmpty());
        // The string keeps its buffer when given a shorter text: the old
        // bytes must be gone from it.
        ASSERT_EQ(auth.Password.data(), kept);
        EXPECT_EQ(std::string(kept + 1, length - 1), std::string(length - 1, '\0'));
    });
}

// ---------------------------------------------------------------------------
// How runs end

struct EndCase {
    const char* name;
    std::string command;
    int32_t timeout;
    bool result;
    const char* sudoResult;      // exact, or nullptr
    const char* resultHolds;     // a part of SudoResult, or nullptr
    const char* output = nullptr; // GetSudoResult exactly, or nullptr
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}


class RunEnd : public SudoConversation, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunEnd, IsReportedAsItHappened)
{
    const EndCase& c = GetParam();
    AsUser(ordinary, [&] {
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(auth.DoSudo(c.command, c.timeout), c.result) << auth.SudoResult;
        EXPECT_LT(timer.elapsed(), 30000);
        if (c.sudoResult) {
            EXPECT_EQ(auth.SudoResult, c.sudoResult);
        }
        if (c.resultHolds) {
            EXPECT_TRUE(contains(auth.SudoResult, c.resultHolds)) << auth.SudoResult;
        }
        if (c.output) {
            EXPECT_EQ(auth.GetSudoResult(), c.output) << auth.SudoResult;
        }
        EXPECT_TRUE(auth.Ready) << "a failed run does not log out";
        EXPECT_TRUE(auth.ResetTimer->isActive());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEnd,
    ::testing::Values(
        EndCase{"Success", "echo hello from root", 0, true, nullptr, "hello from root", "\nhello from root\n"},
        EndCase{"Quiet", "true", 0, true, nullptr, nullptr, "Done"},
        EndCase{"NonZeroStatus", "echo going wrong; exit 3", 0, false, nullptr, "going wrong"},
        EndCase{"FalseFails", "false", 10, false, nullptr, nullptr},
        EndCase{"MissingCommand", "/nonexistent-quillon-tool", 0, false, nullptr, "No such file or directory"},
        // A shell error early in a longer line does not cut the line short.
        EndCase{"ShellErrorThenMore", "nonexistent-quillon-tool; sleep 1; echo still ran", 0, true, nullptr,
                "still ran"},
        EndCase{"SilenceLongerThanTheTimeout", "sleep 60", 2, false, "Error:  Shell timed out.", nullptr},
        EndCase{"NegativeTimeout", "true", -1, false, "Error:  Shell timed out.", nullptr},
        // Output that keeps coming keeps the run alive past the time-out.
        EndCase{"SteadyOutputKeepsItAlive", "for i in 1 2 3 4 5 6; do echo tick $i; sleep 0.5; done", 1, true,
                nullptr, "tick 6"},
        EndCase{"NulByte", std::string("echo a\0b", 8), 0, false, "Error:  The command holds a NUL byte.",
                nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SudoConversation, DoFastSudoRunsAsRootToo)
{
    AsUser(ordinary, [&] {
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        for (const int32_t spacing : {-99, 0, 99}) {
            EXPECT_TRUE(auth.DoFastSudo("test \"$(id -u)\" = 0 && echo fast", 20, spacing)) << auth.SudoResult;
            EXPECT_TRUE(contains(auth.SudoResult, "fast")) << auth.SudoResult;
        }
        EXPECT_FALSE(auth.DoFastSudo("exit 2", 20, 0));
    });
}

TEST_F(SudoConversation, AbortFlagEndsTheRun)
{
    AsUser(ordinary, [&] {
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        std::string pidDuringTheRun;
        QTimer::singleShot(3000, [&] {
            pidDuringTheRun = auth.GetSudoPID();
            auth.AbortFlag = true;
        });
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(auth.DoSudo("sleep 60", 0));
        EXPECT_LT(timer.elapsed(), 20000);
        EXPECT_EQ(auth.SudoResult, "Error:  Process aborted.");
        EXPECT_FALSE(auth.AbortFlag);
        ASSERT_FALSE(pidDuringTheRun.empty()) << "the child shell's id is shown while it runs";
        EXPECT_NE(::kill(static_cast<pid_t>(std::stol(pidDuringTheRun)), 0), 0) << "and it is gone after";
        EXPECT_EQ(auth.GetSudoPID(), "");
    });
}

TEST_F(SudoConversation, CtrlPeriodEndsTheRunAsATimeOut)
{
    // An X server of this test's own, so that keys held here reach no other test.
    XServer server;
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const std::string display = server.display();
    AsUser(
        ordinary,
        [&] {
            Authorize& auth = window();
            ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
            // The program is in front: one of its windows has the focus.
            QWidget front;
            front.resize(200, 100);
            front.show();
            front.activateWindow();
            waitFor(500);
            // Held by a process that stays alive, so the server keeps the keys down.
            QTimer::singleShot(1500, [] {
                EXPECT_EQ(std::system("xdotool keydown ctrl keydown period sleep 6 keyup period keyup ctrl >/dev/null 2>&1 &"), 0);
            });
            QElapsedTimer timer;
            timer.start();
            EXPECT_FALSE(auth.DoSudo("sleep 60", 0));
            EXPECT_LT(timer.elapsed(), 20000);
            EXPECT_EQ(auth.SudoResult, "Error:  Shell timed out.");
            waitFor(6000);
        },
        display);
}

// ---------------------------------------------------------------------------
// The password goes to sudo's own prompt alone

TEST_F(SudoConversation, OutputThatLooksLikeAPromptIsNotAnswered)
{
    AsUser(ordinary, [&] {
        Authorize& auth = window();
        auth.Debugmode = true;
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        // The command prints sudo's usual prompt and waits for a line.
        const bool ran = auth.DoSudo("echo Password:; echo '[sudo] password for root: Password:'; "
                                     "read -t 3 -r line; echo \"read:[$line]\"",
                                     20);
        EXPECT_TRUE(ran) << auth.SudoResult;
        EXPECT_TRUE(contains(auth.SudoResult, "read:[]")) << auth.SudoResult;
        EXPECT_FALSE(contains(auth.SudoResult, admin.password)) << auth.SudoResult;
        EXPECT_FALSE(contains(auth.RawData, admin.password)) << auth.RawData;
        EXPECT_FALSE(contains(auth.TalkToMe, admin.password));
    });
    const std::string history = readFile(admin.home + "/.bash_history");
    EXPECT_FALSE(contains(history, admin.password)) << history;
    EXPECT_FALSE(contains(history, "sudo")) << "the typed lines stay out of the history:\n" << history;
}

TEST_F(SudoConversation, PasswordStaysOutOfTranscriptsWithoutDebugmode)
{
    AsUser(ordinary, [&] {
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        EXPECT_TRUE(auth.DoSudo("echo done", 20));
        EXPECT_EQ(auth.RawData, "");
        EXPECT_FALSE(contains(auth.SudoResult, admin.password));
    });
}

// ---------------------------------------------------------------------------
// Hostile names reach root's shell as exactly themselves

TEST_F(SudoConversation, RemovesExactlyTheNamedFiles)
{
    const std::vector<std::string> victims = {
        "a b",        "q\"uote",    "s'q",        "d$ollar",   "$HOME",        "b`tick`",  "st*r",
        "ex!clam",    "!!",         "new\nline",  "tab\there", "\xff\xfe bad", "back\\slash", "semi;colon",
        "Password: x", "fre sh:y",  "-rf",        "exit",      "cr\rhere",     "amp&er",   "dir $x (1)",
    };
    // Names a broken quoting would hit instead.
    const std::vector<std::string> keepers = {"a", "b", "d", "st", "stxr", "ex", "new", "line", "backslash",
                                              "semi", "colon", "tick", "dir", "keep", "fresh", "x"};
    SharedFolder folder;
    for (const auto& name : victims) {
        if (name != "dir $x (1)")
            writeFile(folder / name, "victim");
    }
    ::mkdir((folder / "dir $x (1)").c_str(), 0755);
    ::mkdir((folder / "dir $x (1)/inner `y`").c_str(), 0755);
    writeFile(folder / "dir $x (1)/inner `y`/deep", "victim");
    for (const auto& name : keepers)
        writeFile(folder / name, "keeper");
    const std::vector<std::string> oneByOne = {"again $x", "again `y` \"z\"\n!"};
    for (const auto& name : oneByOne)
        writeFile(folder / name, "victim");

    AsUser(ordinary, [&] {
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        std::string line = "rm -r";
        for (const auto& name : victims)
            line += " " + LibraryModule::EscapeUnixMetaCharacter(folder / name);
        EXPECT_TRUE(auth.DoSudo(line, 30)) << auth.SudoResult;
        // One at a time as well, as Force Delete runs them.
        for (const auto& name : oneByOne) {
            EXPECT_TRUE(auth.DoSudo("rm -r " + LibraryModule::EscapeUnixMetaCharacter(folder / name), 30))
                << auth.SudoResult;
        }
    });
    EXPECT_EQ(folder.names(), std::set<std::string>(keepers.begin(), keepers.end()));
}

TEST_F(SudoConversation, EveryByteOfTheCommandReachesRootsShell)
{
    // printf %s of one word: what root's shell printed is what it was given.
    std::string word;
    for (int c = 1; c < 256; ++c)
        word += static_cast<char>(c);
    SharedFolder folder;
    const std::string out = folder / "out";
    AsUser(ordinary, [&] {
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        const std::string command =
            "printf %s " + LibraryModule::EscapeUnixMetaCharacter(word) + " > " + LibraryModule::EscapeUnixMetaCharacter(out);
        EXPECT_TRUE(auth.DoSudo(command, 30)) << auth.SudoResult;
    });
    EXPECT_EQ(readFile(out), word);
}

TEST_F(SudoConversation, LongCommandLinesArriveWhole)
{
    // Longer than a terminal line, and every byte typed as four.
    std::string text;
    for (int i = 0; i < 12000; ++i)
        text += "ab $`\"'!\n"[i % 9];
    SharedFolder folder;
    const std::string out = folder / "long";
    AsUser(ordinary, [&] {
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        EXPECT_TRUE(auth.DoSudo("printf %s " + LibraryModule::EscapeUnixMetaCharacter(text) + " > " +
                                    LibraryModule::EscapeUnixMetaCharacter(out),
                                30))
            << auth.SudoResult.substr(0, 2000);
    });
    EXPECT_EQ(readFile(out), text);
}

// The administrator's login shell for the object's life (usermod -s).
class LoginShell {
public:
    LoginShell(const AuthAccount& account, const std::string& shell) : m_account(account)
    {
        m_changed = run("usermod -s " + quote(shell) + " " + quote(account.name)).status == 0;
    }
    ~LoginShell() { run("usermod -s /bin/bash " + quote(m_account.name)); }
    bool changed() const { return m_changed; }

private:
    const AuthAccount& m_account;
    bool m_changed = false;
};

class AdministratorsShell : public SudoConversation, public ::testing::WithParamInterface<const char*> {};

// An account made with useradd's defaults logs in to /bin/sh, which is no
// bash here: the prompt and the command still reach sudo byte for byte, and
// the run ends instead of waiting at a prompt it does not know.
TEST_P(AdministratorsShell, TheCommandReachesRootWhole)
{
    if (::access(GetParam(), X_OK) != 0)
        GTEST_SKIP() << GetParam() << " is not installed";
    LoginShell shell(admin, GetParam());
    ASSERT_TRUE(shell.changed());
    std::string word;
    for (int c = 1; c < 256; ++c)
        word += static_cast<char>(c);
    SharedFolder folder;
    const std::string out = folder / "out $HOME `id`";
    AsUser(ordinary, [&] {
        WindowUser user({LoginAs(admin)});
        Authorize& auth = window();
        const std::string command = "printf %s " + LibraryModule::EscapeUnixMetaCharacter(word) + " > " +
                                    LibraryModule::EscapeUnixMetaCharacter(out) + " && /usr/bin/id -u";
        EXPECT_TRUE(auth.DoSudo(command, 30)) << auth.SudoResult;
        EXPECT_TRUE(contains(auth.SudoResult, "\n0\n")) << auth.SudoResult;
    });
    EXPECT_EQ(readFile(out), word);
    EXPECT_EQ(ownerOf(out), 0u);
}

// Force Delete of a dropped item of root's, a name every shell would read
// differently, through the administrator's login shell: root deletes it and
// nothing is noted, or the run ends as a told failure. It never waits for
// ever (the child is ended after two minutes).
TEST_P(AdministratorsShell, ForceDeleteRemovesTheItemAsRoot)
{
    if (::access(GetParam(), X_OK) != 0)
        GTEST_SKIP() << GetParam() << " is not installed";
    LoginShell shell(admin, GetParam());
    ASSERT_TRUE(shell.changed());
    SharedFolder folder;
    const std::string item = folder / "it $status $? `id` 'q' \"d\" (x) {a,b} * ; #";
    writeFile(item, "root's");
    writeFile(folder / "kept", "kept");
    AsUser(ordinary, [&] {
        ::alarm(120);
        App app;
        app.RunFlag = true;
        app.KeyCommandDown = true;
        app.console().byetimer.setCallback({});
        Failures::Clear();
        WindowUser user({LoginAs(admin)});
        DialogAnswerer answers({"Force Delete", "Yes"});
        app.console().DeleteDroppedItem(FolderItem(item));
        app.console().TellDeleteFailures();
        EXPECT_TRUE(Failures::Notes().empty()) << Failures::Notes()[0];
        EXPECT_EQ(answers.seen().size(), 2u);
        EXPECT_EQ(user.unexpectedWindows, 0);
        ::alarm(0);
    });
    EXPECT_FALSE(exists(item));
    EXPECT_EQ(folder.names(), std::set<std::string>{"kept"});
}

INSTANTIATE_TEST_SUITE_P(Shells, AdministratorsShell,
                         ::testing::Values("/bin/sh", "/bin/bash", "/usr/bin/zsh", "/usr/bin/fish"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(name.rfind('/') + 1);
                         });

// Nothing of the launching user's shell set-up reaches the administrator's
// shell: each start-up variable names a script that would leave a mark.
TEST_P(AdministratorsShell, TheUsersStartUpVariablesNeverRunAsTheAdministrator)
{
    if (::access(GetParam(), X_OK) != 0)
        GTEST_SKIP() << GetParam() << " is not installed";
    LoginShell shell(admin, GetParam());
    ASSERT_TRUE(shell.changed());
    SharedFolder folder;
    // Anyone the script ran as could leave its mark here.
    ::chmod(folder.path().c_str(), 01777);
    const std::string mark = folder / "ran";
    const std::string script = folder / "set-up";
    writeFile(script, "touch " + quote(mark) + "-$(id -un)\n");
    ::chmod(script.c_str(), 0755);
    const std::string zdot = folder / "zdot";
    ::mkdir(zdot.c_str(), 0755);
    writeFile(zdot + "/.zshrc", ". " + quote(script) + "\n");
    AsUser(ordinary, [&] {
        ::alarm(120);
        ::setenv("ENV", script.c_str(), 1);
        ::setenv("BASH_ENV", script.c_str(), 1);
        ::setenv("ZDOTDIR", zdot.c_str(), 1);
        ::setenv("PROMPT_COMMAND", (". " + quote(script)).c_str(), 1);
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        EXPECT_TRUE(auth.DoSudo("/usr/bin/id -u", 30)) << auth.SudoResult;
        ::alarm(0);
    });
    EXPECT_FALSE(exists(mark + "-" + admin.name)) << "the user's script ran as the administrator";
    EXPECT_FALSE(exists(mark + "-root")) << "the user's script ran as root";
}

// Login shells that do not do what the conversation waits for: one answers
// the first line but never runs the next, one starts the line but asks a
// question of its own in sudo's place (as a PAM module of its own would).
// The run ends within its limits, told, though the command's time-out is
// 0, and nothing runs as root.
struct OddShellCase {
    const char* label;
    const char* afterReady;   // what the shell does once it answered the first line
    const char* told;
};

class OddLoginShell : public SudoConversation, public ::testing::WithParamInterface<OddShellCase> {};

TEST_P(OddLoginShell, EndsTheWaitAndTellsWhy)
{
    SharedFolder folder;
    const std::string script = folder / "odd-shell";
    writeFile(script, std::string("#!/bin/sh\n[ \"$1\" = -c ] && exec /bin/sh -c \"$2\"\nIFS= read -r line\n"
                                  "printf '%s\\n' \"$QUILLON_READY_MARK\"\n") +
                          GetParam().afterReady + "exec sleep 300\n");
    ::chmod(script.c_str(), 0755);
    LoginShell shell(admin, script);
    ASSERT_TRUE(shell.changed());
    const std::string made = folder / "made";
    AsUser(ordinary, [&] {
        ::alarm(120);
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        EXPECT_FALSE(auth.DoSudo("touch " + LibraryModule::EscapeUnixMetaCharacter(made), 0));
        EXPECT_EQ(auth.SudoResult, GetParam().told);
        ::alarm(0);
    });
    EXPECT_FALSE(exists(made));
}

INSTANTIATE_TEST_SUITE_P(
    Shells, OddLoginShell,
    ::testing::Values(OddShellCase{"NeverRunsTheLine", "", "Error:  The administrator's shell did not run the command."},
                      OddShellCase{"AsksAnUnknownQuestion",
                                   "IFS= read -r line\nprintf '%s\\nEnter PIN: ' \"$QUILLON_START_MARK\"\n",
                                   "Error:  sudo asked a question that Quillon does not recognise."}),
    [](const auto& info) { return std::string(info.param.label); });

// The administrator's own start-up file sets SUDO_PROMPT, or prints words
// that hold "su:" and "sudo:": sudo still asks in the conversation's words,
// nothing is taken for a refusal, and the command runs.
class AdministratorsStartUp : public SudoConversation, public ::testing::WithParamInterface<const char*> {};

TEST_P(AdministratorsStartUp, ChangesNothing)
{
    const std::string bashrc = admin.home + "/.bashrc";
    const std::string kept = readFile(bashrc);
    writeFile(bashrc, kept + GetParam());
    SharedFolder folder;
    const std::string made = folder / "made";
    AsUser(ordinary, [&] {
        ::alarm(120);
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        EXPECT_TRUE(auth.DoSudo("touch " + LibraryModule::EscapeUnixMetaCharacter(made), 0)) << auth.SudoResult;
        ::alarm(0);
    });
    writeFile(bashrc, kept);
    EXPECT_TRUE(exists(made));
}

INSTANTIATE_TEST_SUITE_P(Files, AdministratorsStartUp,
                         ::testing::Values("export SUDO_PROMPT='[sudo] password for %p: '\n",
                                           "echo 'su: welcome back; sudo: remember the rules'\n"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "SetsSudoPrompt" : "PrintsSuAndSudo");
                         });

// Root's long work is shown with Stop once the login is held; Stop ends the
// run as aborted, and root's command with it.
TEST_F(SudoConversation, StopEndsRootsLongWork)
{
    SharedFolder folder;
    const std::string late = folder / "late";
    AsUser(ordinary, [&] {
        ::alarm(120);
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        std::string shown;
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible()) {
                    shown = progress->labelText().toStdString();
                    for (QPushButton* button : progress->findChildren<QPushButton*>())
                        if (button->text() == QStringLiteral("Stop"))
                            button->click();
                }
            }
        });
        stopper.start(100);
        QElapsedTimer timer;
        timer.start();
        const RootRun run =
            auth.RunAsRootWithStop("sleep 6; touch " + LibraryModule::EscapeUnixMetaCharacter(late), "Working as root");
        EXPECT_EQ(run.end, RootRun::End::Aborted);
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_EQ(shown, "Working as root");
        stopper.stop();
        waitFor(7000);
        ::alarm(0);
    });
    EXPECT_FALSE(exists(late)) << "root's command went on after Stop";
}

TEST_F(SudoConversation, ClosingTheWindowDuringARunEndsItAsFailed)
{
    SharedFolder folder;
    const std::string late = folder / "late";
    AsUser(ordinary, [&] {
        Authorize& auth = window();
        ASSERT_TRUE(auth.DoLogin(admin.name, admin.password, false));
        QTimer::singleShot(2500, [&] { auth.close(); });
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(auth.DoSudo("sleep 8; touch " + LibraryModule::EscapeUnixMetaCharacter(late), 0));
        EXPECT_LT(timer.elapsed(), 8000);
        EXPECT_EQ(ImplicitWindow<Authorize>::existing(), &auth) << "the window outlived its run";
        waitFor(7000);
    });
    EXPECT_EQ(folder.names(), std::set<std::string>{}) << "the command was not ended";
}

} // namespace
} // namespace quillon::test
