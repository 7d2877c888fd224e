// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance channel talks only to its own user: the folder of its
// socket, a launch meeting another user's listener, and a running program
// reached by another user's launch, each with a real second user.
#include "platform/LaunchChannel.h"

#include "TestSupport.h"
#include "TestUser.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace quillon;
using quillon::test::quote;
using quillon::test::readFile;
using quillon::test::run;
using quillon::test::writeFile;

namespace {

// ---- the other user's end, played by this same program under runuser ----

int connectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

void setReadTimeout(int fd, int seconds)
{
    const timeval limit {seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// "listen": a stand-in for a running program of that user; every byte a
// launch sends it is appended to the file, and it answers "ok".
// "send": a launch of that user; sends the file's bytes and prints the answer.
int peerMain(const std::string& role, const std::string& socketPath, const std::string& file)
{
    ::alarm(120);   // never outlives a test that lost track of it
    if (role == "send") {
        const int fd = connectTo(socketPath);
        if (fd < 0)
            return 2;
        const std::string message = readFile(file);
        if (::write(fd, message.data(), message.size()) != static_cast<ssize_t>(message.size()))
            return 3;
        setReadTimeout(fd, 5);
        std::string reply;
        char buffer[64];
        ssize_t n;
        while (reply.size() < 2 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
            reply.append(buffer, static_cast<std::size_t>(n));
        std::fwrite(reply.data(), 1, reply.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 8) != 0)
        return 2;
    for (;;) {
        const int client = ::accept(server, nullptr, nullptr);
        if (client < 0)
            continue;
        setReadTimeout(client, 2);
        std::string received;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(client, buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
        if (!received.empty()) {
            const int log = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (log >= 0) {
                (void)!::write(log, received.data(), received.size());
                ::close(log);
            }
        }
        (void)!::write(client, "ok", 2);
        ::close(client);
    }
}

[[maybe_unused]] const bool peerRan = [] {
    const char* role = std::getenv("QUILLON_TEST_PEER");
    if (!role)
        return false;
    std::_Exit(peerMain(role, std::getenv("QUILLON_TEST_PEER_SOCKET"), std::getenv("QUILLON_TEST_PEER_FILE")));
}();

std::string thisProgram()
{
    char path[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// This program in a peer role, as the user (through runuser) or as this user.
class Peer {
public:
    Peer(const quillon::test::TestUser* user, const std::string& role, const std::string& socketPath,
         const std::string& file)
    {
        QStringList arguments;
        for (const std::string& word :
             {"QUILLON_TEST_PEER=" + role, "QUILLON_TEST_PEER_SOCKET=" + socketPath,
              "QUILLON_TEST_PEER_FILE=" + file, thisProgram()})
            arguments << QString::fromStdString(word);
        if (user) {
            arguments.prepend(QStringLiteral("env"));
            arguments.prepend(QStringLiteral("--"));
            arguments.prepend(QString::fromStdString(user->name()));
            arguments.prepend(QStringLiteral("-u"));
            m_process.start(QStringLiteral("runuser"), arguments);
        } else {
            m_process.start(QStringLiteral("env"), arguments);
        }
        m_process.waitForStarted(10000);
    }
    ~Peer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Runs this process's events (the channel's among them) until the peer
    // ends; its standard output.
    std::string finish()
    {
        QElapsedTimer waited;
        waited.start();
        while (m_process.state() != QProcess::NotRunning && waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            m_process.waitForFinished(20);
        }
        return m_process.readAllStandardOutput().toStdString();
    }

private:
    QProcess m_process;
};

bool waitForSocket(const std::string& path)
{
    for (int i = 0; i < 200; ++i) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return true;
        ::usleep(50000);
    }
    return false;
}

// A hand-over as a launch of the program sends it.
QByteArray handOver(const std::string& eventID, const std::vector<std::string>& items)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << QByteArray::fromStdString(eventID) << false << false << false << quint32(items.size());
    for (const std::string& item : items)
        out << QByteArray::fromStdString(item);
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame << quint32(payload.size());
    return framed + payload;
}

class LaunchChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quillon::test::ensureCoreApplication();
        QUILLON_SKIP_WITHOUT_USER(other);
        // A folder every user may write in, as a shared XDG_RUNTIME_DIR would be.
        ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    }

    std::string runtime() const { return home.path() + "/.run"; }
    static std::string fallbackSocket() { return "/tmp/quillon-" + std::to_string(::geteuid()) + "/quillon.socket"; }

    quillon::test::TestUser other;
    quillon::test::TempHome home;   // XDG_RUNTIME_DIR: a private folder of this user's
    quillon::test::TempDir shared;
};

TEST_F(LaunchChannelTest, RuntimeFolderOthersCouldReachIsNotUsed)
{
    const struct {
        const char* what;
        std::string setup;    // bash making $R
        bool used;
    } cases[] = {
        {"private to this user", "mkdir -m 700 \"$R\"", true},
        {"writable by everyone", "mkdir -m 1777 \"$R\"", false},
        {"writable by the group", "mkdir -m 770 \"$R\"", false},
        {"another user's", "mkdir -m 700 \"$R\" && chown \"$U\" \"$R\"", false},
        {"a link to a private folder", "ln -s " + quote(runtime()) + " \"$R\"", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = home.path() + "/runtime" + std::to_string(++n);
        ASSERT_EQ(run("R=" + quote(folder) + " U=" + quote(other.name()) + " && " + c.setup).status, 0) << c.what;
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        EXPECT_EQ(LaunchChannel::socketPath(), c.used ? folder + "/quillon.socket" : fallbackSocket()) << c.what;
    }
    ::setenv("XDG_RUNTIME_DIR", (home.path() + "/runtime5/").c_str(), 1);
    EXPECT_EQ(LaunchChannel::socketPath(), fallbackSocket()) << "a link with a final slash";
    ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    EXPECT_EQ(LaunchChannel::socketPath(), fallbackSocket()) << "a relative path";
}

// Another user listening at the socket's name: first in a shared runtime
// folder (which the channel no longer uses), then moved into this user's own
// folder (where the peer's user id gives it away). Nothing reaches it.
TEST_F(LaunchChannelTest, LaunchNeverHandsItsItemsToAnotherUsersListener)
{
    const std::string theirs = shared / "quillon.socket";
    const std::string log = shared / "received";
    Peer listener(&other, "listen", theirs, log);
    ASSERT_TRUE(waitForSocket(theirs)) << "the other user's listener did not start";

    ::setenv("XDG_RUNTIME_DIR", shared.path().c_str(), 1);
    EXPECT_NE(LaunchChannel::socketPath(), theirs);

    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    const std::string ours = runtime() + "/quillon.socket";
    ASSERT_EQ(LaunchChannel::socketPath(), ours);
    ASSERT_EQ(::rename(theirs.c_str(), ours.c_str()), 0);
    LaunchChannel channel;
    EXPECT_TRUE(channel.claim(LaunchMessage{"odoc", {"/no/such/item"}}))
        << "the launch handed its items over instead of handling them itself";
    EXPECT_EQ(readFile(log), "");
    // This launch is now the running one, on a socket of its own.
    struct stat st {};
    ASSERT_EQ(::lstat(ours.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// A running program that another user's launch can reach (its folder and
// socket opened to everyone) takes nothing from it; the same hand-over from
// this user is taken.
TEST_F(LaunchChannelTest, RunningProgramTakesNothingFromAnotherUsersLaunch)
{
    LaunchChannel channel;
    std::vector<LaunchMessage> received;
    QObject::connect(&channel, &LaunchChannel::received,
                     [&received](const LaunchMessage& message) { received.push_back(message); });
    ASSERT_TRUE(channel.claim(LaunchMessage{"rapp", {}}));
    const std::string socket = LaunchChannel::socketPath();
    ASSERT_EQ(socket, runtime() + "/quillon.socket");
    ASSERT_EQ(run("chmod 711 " + quote(home.path()) + " " + quote(runtime()) + " && chmod 777 " + quote(socket)).status, 0);
    const std::string message = shared / "message";
    const QByteArray bytes = handOver("odoc", {"/no/such/item"});
    writeFile(message, bytes.toStdString());
    ASSERT_EQ(::chmod(message.c_str(), 0644), 0);

    {
        Peer launch(&other, "send", socket, message);
        EXPECT_EQ(launch.finish(), "");
        EXPECT_TRUE(received.empty()) << "another user's launch was taken";
    }
    {
        Peer launch(nullptr, "send", socket, message);
        EXPECT_EQ(launch.finish(), "ok");
        QElapsedTimer waited;
        waited.start();
        while (received.empty() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].eventID, "odoc");
        EXPECT_EQ(received[0].items, std::vector<std::string>{"/no/such/item"});
    }
}

} // namespace
