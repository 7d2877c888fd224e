// SPDX-License-Identifier: GPL-3.0-or-later
// The login kept in the keychain: a real GNOME Keyring on a D-Bus session of
// the test user's own, and the real su behind every login taken from it.
#include "AuthTestUsers.h"

#include "platform/SecretStore.h"

#include <csignal>
#include <cstdlib>

namespace quillon::test {
namespace {

const AuthUsers& users = AuthUsers::get();

Authorize& window()
{
    return ImplicitWindow<Authorize>::get();
}

// A session bus and an unlocked keyring for the life of the object, in the
// calling process (which is the test user); both are ended by their ids.
class Keyring {
public:
    Keyring()
    {
        const CommandResult bus = run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        std::istringstream lines(bus.output);
        std::string address, pid;
        std::getline(lines, address);
        std::getline(lines, pid);
        if (bus.status != 0 || address.empty() || pid.empty()) {
            failure = "no session bus: " + bus.output;
            return;
        }
        m_bus = static_cast<pid_t>(std::stol(pid));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        const CommandResult keyring = run(
            "printf keyring-pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 & "
            "echo $!");
        m_keyring = static_cast<pid_t>(std::atol(keyring.output.c_str()));
        // The daemon answers once it has taken its name on the bus. Nothing
        // asks the Secret Service before that: a client that looked too early
        // may keep looking at nothing.
        for (int i = 0; i < 600; ++i) {
            if (run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                    "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true")
                    .status == 0)
                break;
            ::usleep(50000);
        }
        for (int i = 0; i < 600 && !secrets::DefaultKeychainAvailable(); ++i)
            ::usleep(100000);
        if (!secrets::DefaultKeychainAvailable())
            failure = "the keyring did not come up";
    }
    ~Keyring()
    {
        for (pid_t pid : {m_keyring, m_bus}) {
            if (pid > 0)
                ::kill(pid, SIGTERM);
        }
        // Gone before the next keyring of this user starts: a daemon still
        // holding the user's control socket would take the new one's place
        // and serve the old bus.
        for (pid_t pid : {m_keyring, m_bus}) {
            for (int i = 0; pid > 0 && i < 1000 && ::kill(pid, 0) == 0; ++i)
                ::usleep(10000);
        }
    }
    std::string failure;

private:
    pid_t m_bus = -1;
    pid_t m_keyring = -1;
};

const secrets::GenericPasswordItem* itemFor(const std::vector<secrets::GenericPasswordItem>& items,
                                            const std::string& service)
{
    for (const auto& item : items) {
        if (item.service == service)
            return &item;
    }
    return nullptr;
}

class KeychainLogin : public ::testing::Test {
protected:
    void SetUp() override { QUILLON_SKIP_WITHOUT_ACCOUNTS(); }
    const AuthAccount& admin = users.admin;
    const AuthAccount& ordinary = users.ordinary;
};

TEST_F(KeychainLogin, FirstCallAsksAndStoresTheNextLogsInFromTheKeychain)
{
    AsUser(ordinary, [&] {
        Keyring keyring;
        ASSERT_EQ(keyring.failure, "");
        const std::string itemName = "Quillon Test Item";
        {
            WindowUser user({LoginAs(admin)});
            Authorize& auth = window();
            EXPECT_EQ(auth.SetKeychainSudo("rm -r /tmp/x", itemName), 1);
            EXPECT_EQ(user.stepsTaken(), 1u);
            EXPECT_EQ(auth.DetailsCommand, "rm -r /tmp/x");
        }
        const auto items = secrets::AllItems();
        const secrets::GenericPasswordItem* item = itemFor(items, itemName);
        ASSERT_NE(item, nullptr);
        EXPECT_NE(item->account, admin.name) << "the account is stored enciphered";
        EXPECT_EQ(item->account, Authorize::zDoEncryptCredentials(admin.name));
        const auto stored = secrets::FindGenericPassword(itemName, item->account);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->find(admin.password), std::string::npos);
        EXPECT_EQ(Authorize::zDoDecryptCredentials(*stored), admin.password);

        // Logged out, the next call logs in from the keychain, checked with su.
        window().DeAuthorize();
        {
            WindowUser user;
            Authorize& auth = window();
            EXPECT_EQ(auth.SetKeychainSudo("true", itemName), 1);
            EXPECT_EQ(user.unexpectedWindows, 0);
            EXPECT_TRUE(auth.Ready);
            EXPECT_EQ(auth.LoginName, admin.name);
            EXPECT_TRUE(auth.DoSudo("true", 20)) << auth.SudoResult;
            auth.DeAuthorize();
            EXPECT_EQ(auth.SetKeychainSudoQuietly("", itemName), 1);
            EXPECT_EQ(auth.SetKeychainSudoQuietly("", "Quillon No Such Item"), 0);
            EXPECT_EQ(user.unexpectedWindows, 0);
        }
    });
}

TEST_F(KeychainLogin, CredentialsThatNoLongerWorkAreAskedForAndReplaced)
{
    AsUser(ordinary, [&] {
        Keyring keyring;
        ASSERT_EQ(keyring.failure, "");
        const std::string itemName = "Quillon Stale Item";
        const std::string account = Authorize::zDoEncryptCredentials(admin.name);
        ASSERT_TRUE(secrets::AddGenericPassword(itemName, account, Authorize::zDoEncryptCredentials("old password")));

        WindowUser user({LoginAs(admin)});
        Authorize& auth = window();
        EXPECT_EQ(auth.SetKeychainSudoQuietly("", itemName), 0) << "stale credentials do not log in";
        EXPECT_EQ(auth.SetKeychainSudo("true", itemName), 1);
        EXPECT_EQ(user.stepsTaken(), 1u);
        int found = 0;
        for (const auto& item : secrets::AllItems()) {
            if (item.service == itemName)
                ++found;
        }
        EXPECT_EQ(found, 1) << "the stale item was replaced, not joined";
        EXPECT_EQ(Authorize::zDoDecryptCredentials(secrets::FindGenericPassword(itemName, account).value_or("")),
                  admin.password);
    });
}

TEST_F(KeychainLogin, WithoutASecretServiceTheWindowAlone)
{
    AsUser(ordinary, [&] {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillon-bus", 1);
        EXPECT_FALSE(secrets::DefaultKeychainAvailable());
        WindowUser user({LoginAs(admin)});
        Authorize& auth = window();
        EXPECT_EQ(auth.SetKeychainSudoQuietly("", "Quillon Test Item"), 0);
        EXPECT_EQ(user.stepsTaken(), 0u);
        EXPECT_EQ(auth.SetKeychainSudo("true", "Quillon Test Item"), 1);
        EXPECT_EQ(user.stepsTaken(), 1u);
        EXPECT_TRUE(auth.Ready);
    });
}

} // namespace
} // namespace quillon::test
