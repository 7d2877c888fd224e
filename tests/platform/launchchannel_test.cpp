// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance channel talks only to its own user: the folder of its
// socket, a launch meeting another user's listener, and a running program
// reached by another user's launch, each with a real second user.
#include "platform/LaunchChannel.h"

#include "TestSupport.h"
#include "TestUser.h"

#include "platform/EventLoop.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// Runs the loop's turns (the channel's among them) until done says so or
// the time is up; whether done said so.
bool turnUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    for (int waited = 0; waited < milliseconds; waited += 10) {
        loop::Turn();
        if (done())
            return true;
        ::usleep(10000);
    }
    loop::Turn();
    return done();
}

// A child process of this test; its exit status, -1 when it did not end
// normally or within the time (it is killed then).
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child()
    {
        if (m_pid <= 0 || ended())
            return;
        // runuser passes a polite end on to its child, not a kill.
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 500 && !ended(); ++i)
            ::usleep(10000);
        if (!ended()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool ended()
    {
        int status = 0;
        if (m_status == kRunning && m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status != kRunning || m_pid <= 0;
    }
    // Turns the loop of this process while it waits.
    int finish(int milliseconds = 20000)
    {
        turnUntil([this] { return ended(); }, milliseconds);
        return m_status == kRunning ? -1 : m_status;
    }

private:
    static constexpr int kRunning = -1000;
    pid_t m_pid;
    int m_status = kRunning;
};

// This program in a peer role, as the user (through runuser) or as this
// user; its standard output goes to a pipe.
class Peer {
public:
    Peer(const quillon::test::TestUser* user, const std::string& role, const std::string& socketPath,
         const std::string& file)
    {
        std::vector<std::string> words = {"env", "QUILLON_TEST_PEER=" + role, "QUILLON_TEST_PEER_SOCKET=" + socketPath,
                                          "QUILLON_TEST_PEER_FILE=" + file, thisProgram()};
        if (user)
            words.insert(words.begin(), {"runuser", "-u", user->name(), "--"});
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0)
            return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(output[1], 1);
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(output[1]);
        m_output = output[0];
        m_process = std::make_unique<Child>(pid);
    }
    ~Peer()
    {
        if (m_output >= 0)
            ::close(m_output);
    }
    // Runs this process's loop until the peer ends; its standard output.
    std::string finish()
    {
        if (!m_process)
            return "(not started)";
        m_process->finish();
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(m_output, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    std::unique_ptr<Child> m_process;
    int m_output = -1;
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

// No application object anywhere: the channel runs on the program's loop
// alone, as in a launch that shows no window.
class LaunchChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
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
    channel.onReceived = [&received](const LaunchMessage& message) { received.push_back(message); };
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
        turnUntil([&received] { return !received.empty(); }, 5000);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].eventID, "odoc");
        EXPECT_EQ(received[0].items, std::vector<std::string>{"/no/such/item"});
    }
}


// ---- a running program and launches of this same user ----

// A launch in a child process: its claim's result as the exit status (0:
// handed over, 1: it became the running program).
pid_t launchInChild(const LaunchMessage& message)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        LaunchChannel channel;
        ::_exit(channel.claim(message) ? 1 : 0);
    }
    return pid;
}

// A connection to the running program made by hand: what a launch sends,
// in the pieces the test chooses.
class RawClient {
public:
    explicit RawClient(const std::string& path) : m_fd(connectTo(path))
    {
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool connected() const { return m_fd >= 0; }
    void send(const QByteArray& bytes)
    {
        EXPECT_EQ(::send(m_fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL), bytes.size());
    }
    // Reads what has come; true once the program closed this end.
    bool closed()
    {
        char buffer[64];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_answer.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || errno != EAGAIN)
                m_ended = true;
            return m_ended;
        }
    }
    const std::string& answer()
    {
        closed();
        return m_answer;
    }

private:
    int m_fd;
    std::string m_answer;
    bool m_ended = false;
};

// A few turns of the loop, each with a moment for what is under way.
void turnAWhile()
{
    for (int i = 0; i < 10; ++i) {
        loop::Turn();
        ::usleep(5000);
    }
}

class RunningChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        channel.onReceived = [this](const LaunchMessage& message) { received.push_back(message); };
    }

    quillon::test::TempHome home;   // XDG_RUNTIME_DIR: a private folder of this user's
    LaunchChannel channel;
    std::vector<LaunchMessage> received;
};

// A launch that connects and never writes, one that stops half-way, one that
// sends what is no message and one that gave up keep no one else waiting,
// and only the good ones are taken: a launch whose message comes in pieces,
// and a real launch after it.
TEST_F(RunningChannelTest, GoodLaunchesAreTakenBesideStalledAndBrokenOnes)
{
    ASSERT_TRUE(channel.claim(LaunchMessage{"rapp", {}}));
    const std::string socket = LaunchChannel::socketPath();
    const std::string oddItem = std::string("/a b/$`*\n\"'") + "\xff\xfe";
    const QByteArray good = handOver("odoc", {oddItem, "/second"});

    RawClient silent(socket);
    RawClient halfWay(socket);
    RawClient broken(socket);
    RawClient inPieces(socket);
    ASSERT_TRUE(silent.connected() && halfWay.connected() && broken.connected() && inPieces.connected());
    // A launch that gave up waiting before the program read its message
    // handles its items itself.
    auto gaveUp = std::make_unique<RawClient>(socket);
    gaveUp->send(handOver("odoc", {"/gave up"}));
    gaveUp.reset();
    halfWay.send(good.left(good.size() / 2));
    // Framed as 7 bytes, but its first string claims 100.
    QByteArray nonsense;
    QDataStream(&nonsense, QIODevice::WriteOnly) << quint32(7) << quint32(100);
    broken.send(nonsense + "odo");
    for (const auto& [from, size] : {std::pair{0, 2}, std::pair{2, 9}, std::pair{11, -1}}) {
        turnAWhile();
        inPieces.send(good.mid(from, size));
    }

    EXPECT_TRUE(turnUntil([&] { return inPieces.closed() && !received.empty(); }, 10000));
    EXPECT_EQ(inPieces.answer(), "ok");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].eventID, "odoc");
    EXPECT_EQ(received[0].items, (std::vector<std::string>{oddItem, "/second"}));
    EXPECT_FALSE(received[0].keysUnreadable) << "a message of an older program, without the flag";
    EXPECT_TRUE(turnUntil([&] { return broken.closed(); }, 10000)) << "a message that does not read stays open";
    EXPECT_EQ(broken.answer(), "");

    // A real launch, with the keys it saw, while the two others still hang.
    LaunchMessage later{"odoc", {"/later"}, true, false, true, true};
    Child launch(launchInChild(later));
    EXPECT_EQ(launch.finish(), 0) << "the launch did not hand its items over";
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].items, later.items);
    EXPECT_TRUE(received[1].commandKey);
    EXPECT_FALSE(received[1].shiftKey);
    EXPECT_TRUE(received[1].optionKey);
    EXPECT_TRUE(received[1].keysUnreadable);

    EXPECT_EQ(silent.answer(), "");
    EXPECT_EQ(halfWay.answer(), "");
    // The rest of the half message, long after its start, is still taken.
    halfWay.send(good.mid(good.size() / 2));
    EXPECT_TRUE(turnUntil([&] { return halfWay.closed(); }, 10000));
    EXPECT_EQ(halfWay.answer(), "ok");
    EXPECT_EQ(received.size(), 3u);
}

// The lines of the system log that tell of closed launch connections.
std::vector<std::string> closedConnections(quillon::test::SystemLog& log)
{
    std::vector<std::string> lines;
    for (const std::string& line : log.messages()) {
        if (line.find("a launch's connection was closed") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// A message that declares more than a launch ever sends is not read on: its
// connection is closed as soon as its length has come, and logged. A real
// drop of ten thousand paths of 4,000 bytes each (40 MB) is still taken.
TEST_F(RunningChannelTest, MessageLargerThanALaunchSendsIsDroppedAndARealBigOneTaken)
{
    if (const std::string why = quillon::test::SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    quillon::test::SystemLog log;
    ASSERT_TRUE(channel.claim(LaunchMessage{"rapp", {}}));
    const std::string socket = LaunchChannel::socketPath();

    RawClient huge(socket);
    QByteArray declared;
    QDataStream(&declared, QIODevice::WriteOnly) << quint32(0xFFFFFFF0u);
    huge.send(declared + QByteArray(60000, 'x'));
    EXPECT_TRUE(turnUntil([&] { return huge.closed(); }, 10000)) << "the connection is read on";
    EXPECT_EQ(huge.answer(), "");
    const std::vector<std::string> logged = closedConnections(log);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("4294967280 bytes"), std::string::npos) << logged[0];

    LaunchMessage drop{"odoc", {}};
    for (int i = 0; i < 10000; ++i)
        drop.items.push_back("/" + std::string(3990, 'a') + std::to_string(100000 + i));
    Child launch(launchInChild(drop));
    EXPECT_EQ(launch.finish(), 0) << "the launch did not hand its items over";
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].items, drop.items);
}

// A sender that keeps more connections open than a program holds, under the
// usual limit of 1,024 descriptors: the ones heard from longest ago are
// closed (and logged), the program's descriptors stay few, and a real
// launch afterwards is answered at once.
TEST_F(RunningChannelTest, FloodOfConnectionsKeepsDescriptorsFewAndARealLaunchIsAnswered)
{
    if (const std::string why = quillon::test::SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    quillon::test::SystemLog log;
    rlimit usual {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &usual), 0);
    struct LimitBack {
        rlimit limit;
        ~LimitBack() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } back{usual};
    const rlimit lowered {std::min<rlim_t>(1024, usual.rlim_cur), usual.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    ASSERT_TRUE(channel.claim(LaunchMessage{"rapp", {}}));
    const std::string socket = LaunchChannel::socketPath();
    const auto openDescriptors = [] { return std::stoi(run("ls /proc/" + std::to_string(::getpid()) + "/fd | wc -l").output); };
    const int before = openDescriptors();

    // The flood comes from a process of its own, with room for its ends.
    constexpr int kFlood = 1100;
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t flooder = ::fork();
    if (flooder == 0) {
        ::alarm(120);
        ::setrlimit(RLIMIT_NOFILE, &usual);
        int opened = 0;
        for (int i = 0; i < kFlood; ++i)
            opened += connectTo(socket) >= 0 ? 1 : 0;
        (void)!::write(ready[1], &opened, sizeof opened);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    Child flood(flooder);
    int opened = 0;
    ASSERT_TRUE(turnUntil([&] {
        pollfd there {ready[0], POLLIN, 0};
        return ::poll(&there, 1, 0) > 0;
    }));
    ASSERT_EQ(::read(ready[0], &opened, sizeof opened), static_cast<ssize_t>(sizeof opened));
    ::close(ready[0]);
    ASSERT_EQ(opened, kFlood);
    turnAWhile();

    Child launch(launchInChild(LaunchMessage{"odoc", {"/after the flood"}}));
    EXPECT_EQ(launch.finish(5000), 0) << "the launch after the flood was not answered";
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].items, std::vector<std::string>{"/after the flood"});
    EXPECT_LE(openDescriptors() - before, 40) << "the program holds the flood's connections";
    EXPECT_FALSE(closedConnections(log).empty()) << "the closed connections were not logged";
}

// One round: every launch at the same moment, in a fresh home.
void launchAtOnce(int launchCount)
{
    quillon::test::TempHome home;
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    std::vector<std::unique_ptr<Child>> launches;
    for (int n = 0; n < launchCount; ++n) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            ::close(gate[1]);
            char go;
            (void)!::read(gate[0], &go, 1);
            const std::string item = "/launch" + std::to_string(n);
            LaunchChannel channel;
            std::string taken;
            int count = 0;
            channel.onReceived = [&](const LaunchMessage& message) {
                ++count;
                for (const std::string& each : message.items)
                    taken += each + "\n";
            };
            if (!channel.claim(LaunchMessage{"odoc", {item}}))
                ::_exit(0);
            turnUntil([&] { return count == launchCount - 1; }, 5000);
            writeFile(home.path() + "/taken-by-" + std::to_string(n), taken);
            ::_exit(10 + count);
        }
        launches.push_back(std::make_unique<Child>(pid));
    }
    ::close(gate[0]);
    ::close(gate[1]);   // all go

    int running = -1;
    int handedOver = 0;
    for (int n = 0; n < launchCount; ++n) {
        const int status = launches[n]->finish(30000);
        if (status == 0)
            ++handedOver;
        else if (status == 10 + launchCount - 1)
            running = n;
        else
            ADD_FAILURE() << "launch " << n << " ended with " << status;
    }
    EXPECT_EQ(handedOver, launchCount - 1);
    ASSERT_NE(running, -1) << "no launch took the others' items";
    std::string expected;
    for (int n = 0; n < launchCount; ++n) {
        if (n != running)
            expected += "/launch" + std::to_string(n) + "\n";
    }
    EXPECT_EQ(run("sort " + quote(home.path() + "/taken-by-" + std::to_string(running))).output, expected);
}

// Launches at the same moment with no program running: exactly one becomes
// the running program, and it takes every other one's items. The moment
// they collide is short: it takes rounds to meet it.
TEST(ChannelLaunchesAtOnceTest, OneRunsAndTakesTheOthersItems)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    for (int round = 0; round < 30 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        launchAtOnce(4);
    }
}

// A program on its way out tells no launch that it took its message, not
// even one whose message had come already: each handles its own items, the
// next one as the running program.
TEST_F(RunningChannelTest, StoppedProgramTakesNothing)
{
    ASSERT_TRUE(channel.claim(LaunchMessage{"rapp", {}}));
    const std::string socket = LaunchChannel::socketPath();
    const QByteArray message = handOver("odoc", {"/item"});
    RawClient seen(socket);   // taken in by the program, its message not yet whole
    seen.send(message.left(5));
    turnAWhile();
    seen.send(message.mid(5));
    RawClient waiting(socket);   // not yet taken in
    waiting.send(message);

    channel.stopListening();
    turnAWhile();
    EXPECT_TRUE(seen.closed());
    EXPECT_EQ(seen.answer(), "");
    EXPECT_TRUE(waiting.closed());
    EXPECT_EQ(waiting.answer(), "");
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(quillon::test::exists(socket)) << "the socket stayed behind";

    Child next(launchInChild(LaunchMessage{"odoc", {"/next"}}));
    EXPECT_EQ(next.finish(), 1) << "the next launch did not keep its items";
}

// A launch that found the program silent put a socket of its own at the
// name: the program on its way out leaves that one alone.
TEST_F(RunningChannelTest, StoppedProgramLeavesAnotherLaunchsSocket)
{
    ASSERT_TRUE(channel.claim(LaunchMessage{"rapp", {}}));
    const std::string socket = LaunchChannel::socketPath();
    ASSERT_EQ(::unlink(socket.c_str()), 0);
    LaunchChannel next;
    ASSERT_TRUE(next.claim(LaunchMessage{"odoc", {"/next"}}));

    channel.stopListening();
    RawClient reaches(socket);
    EXPECT_TRUE(reaches.connected()) << "the other launch's socket went";
}

} // namespace
