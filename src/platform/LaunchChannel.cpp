// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LaunchChannel.h"

#include "platform/EventLoop.h"
#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillon {
namespace {

// How long a launch waits for the running program: to be let in, for each
// part of its message to be taken, and for the answer.
constexpr int kConnectWaitMs = 1000;
constexpr int kWriteWaitMs = 3000;
constexpr int kAnswerWaitMs = 10000;
// A launch still short of a whole message this long after it came in has
// given up waiting long since (see above); its connection goes.
constexpr int kClientLimitMs = 60000;
// Reads of one client per turn of the loop, so that a client that keeps
// writing does not keep the loop from the others.
constexpr int kReadsPerTurn = 16;
// The most one message may hold. A launch's items come from its command
// line, which the kernel keeps under 6 MiB in all; made absolute, a few
// hundred thousand short names of a deep folder still fit. Beyond that a
// launch handles its own items.
constexpr std::uint32_t kMessageLimit = 64 * 1024 * 1024;
// Launches held at once, and the bytes of their messages still coming. A
// real launch writes its whole message the moment it connects, so over
// either limit the one heard from longest ago goes.
constexpr std::size_t kClientsAtOnce = 32;
constexpr std::size_t kHeldLimit = 2 * std::size_t{kMessageLimit};
// Connections taken per turn of the loop, fewer than are held: one taken on
// a turn has the next turn to be read before newer ones can push it out.
constexpr int kAcceptsPerTurn = 16;

// A folder for the socket must be ours alone: a real folder, not a link,
// owned by this user and closed to everyone else. Otherwise another user could
// put a listening socket of their own in it and take this user's items.
bool isPrivateFolder(std::string folder)
{
    // With a final "/" lstat would look through a link.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return false;
    const bool realFolder = S_ISDIR(st.st_mode);
    const bool ours = st.st_uid == ::geteuid();
    const bool closedToOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return realFolder && ours && closedToOthers;
}

std::string runtimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime))
        return runtime;
    // No runtime folder fit for it: a private one in /tmp, ours alone.
    const std::string folder = "/tmp/quillon-" + std::to_string(::geteuid());
    ::mkdir(folder.c_str(), 0700);
    return isPrivateFolder(folder) ? folder : std::string();
}

// The user at the other end of a connected local socket is this one.
bool peerIsThisUser(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return size == sizeof peer && peer.uid == ::geteuid();
}

// The message on the wire, as Qt's data streams write it (so that a program
// of an earlier version still understands it): numbers big-endian, a flag
// in one byte, a byte string as its length and its bytes (length 0xFFFFFFFF
// for a null one). The whole is framed by the payload's length.
void putNumber(std::string& out, std::uint32_t number)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((number >> shift) & 0xFF));
}

void putBytes(std::string& out, const std::string& bytes)
{
    putNumber(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

std::uint32_t numberAt(std::string_view in)
{
    std::uint32_t number = 0;
    for (int i = 0; i < 4; ++i)
        number = (number << 8) | static_cast<unsigned char>(in[i]);
    return number;
}

class PayloadReader {
public:
    explicit PayloadReader(std::string_view payload) : m_rest(payload) {}
    bool atEnd() const { return m_rest.empty(); }
    bool number(std::uint32_t& value)
    {
        if (m_rest.size() < 4)
            return false;
        value = numberAt(m_rest);
        m_rest.remove_prefix(4);
        return true;
    }
    bool flag(bool& value)
    {
        if (m_rest.empty())
            return false;
        value = m_rest.front() != 0;
        m_rest.remove_prefix(1);
        return true;
    }
    bool bytes(std::string& value)
    {
        std::uint32_t size = 0;
        if (!number(size))
            return false;
        if (size == 0xFFFFFFFF) {
            value.clear();
            return true;
        }
        if (m_rest.size() < size)
            return false;
        value.assign(m_rest.substr(0, size));
        m_rest.remove_prefix(size);
        return true;
    }

private:
    std::string_view m_rest;
};

std::string encode(const LaunchMessage& message)
{
    std::string payload;
    putBytes(payload, message.eventID);
    payload.push_back(message.commandKey ? 1 : 0);
    payload.push_back(message.shiftKey ? 1 : 0);
    payload.push_back(message.optionKey ? 1 : 0);
    putNumber(payload, static_cast<std::uint32_t>(message.items.size()));
    for (const std::string& item : message.items)
        putBytes(payload, item);
    payload.push_back(message.keysUnreadable ? 1 : 0);
    std::string framed;
    putNumber(framed, static_cast<std::uint32_t>(payload.size()));
    return framed + payload;
}

bool decode(std::string_view payload, LaunchMessage& message)
{
    PayloadReader in(payload);
    std::uint32_t count = 0;
    if (!in.bytes(message.eventID) || !in.flag(message.commandKey) || !in.flag(message.shiftKey) ||
        !in.flag(message.optionKey) || !in.number(count))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string item;
        if (!in.bytes(item))
            return false;
        message.items.push_back(std::move(item));
    }
    // Last, so that a message without it (from an older program) still reads.
    return in.atEnd() || in.flag(message.keysUnreadable);
}

// Held while one launch decides whether it is the running program.
class LaunchLock {
public:
    explicit LaunchLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~LaunchLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LaunchLock(const LaunchLock&) = delete;
    LaunchLock& operator=(const LaunchLock&) = delete;

private:
    int m_fd;
};

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events (or closed), at most milliseconds; a
// signal on the way does not cut the wait short. False when the time ran out.
bool waitFor(int fd, short events, int milliseconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pollfd watched {fd, events, 0};
        const int ready = ::poll(&watched, 1, millisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connected socket (not blocking) to whatever listens at path; -1 when
// nothing lets this launch in within the time.
int connectTo(const std::string& path)
{
    sockaddr_un address;
    if (!fillAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EISCONN)
            return fd;
        if (errno == EINTR)
            continue;
        // A full backlog: the listener is slow to take its connections.
        if (errno == EAGAIN && millisecondsLeft(deadline) > 0) {
            ::poll(nullptr, 0, std::min(10, millisecondsLeft(deadline)));
            continue;
        }
        ::close(fd);
        return -1;
    }
}

bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno == EAGAIN && waitFor(fd, POLLOUT, kWriteWaitMs))
            continue;
        return false;
    }
    return true;
}

// The running program answers "ok" once it has taken the message.
bool answered(int fd)
{
    std::string reply;
    while (reply.size() < 2) {
        char buffer[16];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            reply.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN && waitFor(fd, POLLIN, kAnswerWaitMs))
            continue;
        break;
    }
    return reply.compare(0, 2, "ok") == 0;
}

} // namespace

// A launch connected to this program, and what it has sent so far.
struct LaunchChannel::Client {
    int fd = -1;
    std::string received;
    Clock::time_point lastHeard;
    std::unique_ptr<loop::ReadWatch> watch;
    std::unique_ptr<loop::Timer> limit;
    ~Client()
    {
        // The watch goes before its descriptor.
        watch.reset();
        limit.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

LaunchChannel::LaunchChannel() : m_closedNote(1000, [this] { noteClosed(); }) {}

LaunchChannel::~LaunchChannel() { stopListening(); }

std::string LaunchChannel::socketPath()
{
    const std::string folder = runtimeFolder();
    return folder.empty() ? std::string() : folder + "/quillon.socket";
}

bool LaunchChannel::claim(const LaunchMessage& message)
{
    const std::string path = socketPath();
    const std::string wire = encode(message);
    // More than a running program takes: this launch handles its own items,
    // and the running program keeps its socket for the launches after it.
    if (path.empty() || wire.size() - 4 > kMessageLimit)
        return true;
    LaunchLock lock(path + ".lock");
    // The items go only to this user's own program; a socket of anyone
    // else's is left unspoken to, and this launch handles them itself.
    if (const int fd = connectTo(path); fd >= 0) {
        const bool taken = peerIsThisUser(fd) && sendAll(fd, wire) && answered(fd);
        ::close(fd);
        if (taken)
            return false;
        // No answer: the running program is on its way out and will not
        // handle the message. This launch takes over with its own items.
    }
    // Whatever is left at the name is no running program of this user's.
    ::unlink(path.c_str());
    sockaddr_un address;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    // The socket is made with these permissions (the folder is private too).
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    struct stat st {};
    if (!fillAddress(path, address) || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 || ::lstat(path.c_str(), &st) != 0) {
        ::close(fd);
        return true;
    }
    m_listener = fd;
    m_socketPath = path;
    m_socketDevice = st.st_dev;
    m_socketInode = st.st_ino;
    m_listenWatch = std::make_unique<loop::ReadWatch>(fd, [this] { acceptClients(); });
    return true;
}

void LaunchChannel::stopListening()
{
    m_stopped = true;
    closeListener();
    // Each launch still waiting sees its connection end now and handles its
    // own items.
    m_clients.clear();
}

void LaunchChannel::closeListener()
{
    m_listenWatch.reset();
    if (m_listener < 0)
        return;
    ::close(m_listener);
    m_listener = -1;
    // A launch that found this program silent may have put a socket of its
    // own at the name: that one stays.
    struct stat st {};
    if (::lstat(m_socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == m_socketDevice &&
        st.st_ino == m_socketInode)
        ::unlink(m_socketPath.c_str());
}

void LaunchChannel::acceptClients()
{
    for (int accepted = 0; accepted < kAcceptsPerTurn && m_listener >= 0; ++accepted) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Another user's launch is never listened to.
        if (m_stopped || !peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        Client* const raw = client.get();
        client->fd = fd;
        client->watch = std::make_unique<loop::ReadWatch>(fd, [this, raw] { readClient(raw); });
        client->limit = std::make_unique<loop::Timer>(kClientLimitMs, [this, raw] { dropClient(raw); });
        client->limit->start();
        client->lastHeard = Clock::now();
        m_clients.push_back(std::move(client));
        makeRoom(raw, "more launches were connected at once than the " + std::to_string(kClientsAtOnce) +
                          " the program holds");
        // A launch's message is mostly there as it is let in.
        readClient(raw);
    }
}

void LaunchChannel::makeRoom(const Client* keep, const std::string& why)
{
    for (;;) {
        std::size_t held = 0;
        for (const std::unique_ptr<Client>& each : m_clients)
            held += each->received.size();
        if (m_clients.size() <= kClientsAtOnce && held <= kHeldLimit)
            return;
        Client* oldest = nullptr;
        for (const std::unique_ptr<Client>& each : m_clients) {
            if (each.get() != keep && (!oldest || each->lastHeard < oldest->lastHeard))
                oldest = each.get();
        }
        if (!oldest)
            return;
        closeUnread(oldest, why);
    }
}

void LaunchChannel::closeUnread(Client* client, const std::string& why)
{
    dropClient(client);
    ++m_closedUnnoted;
    m_closedWhy = why;
    // The first at once, then at most a line a second: a flood of
    // connections must not flood the log, nor wait on it.
    if (!m_closedNote.isActive())
        noteClosed();
}

void LaunchChannel::noteClosed()
{
    if (m_closedUnnoted == 0)
        return;
    sys::LogFailure(m_closedUnnoted == 1 ? "a launch's connection was closed unread: " + m_closedWhy
                                         : std::to_string(m_closedUnnoted) +
                                               " launch connections were closed unread; the last: " +
                                               m_closedWhy);
    m_closedUnnoted = 0;
    m_closedNote.start();
}

void LaunchChannel::dropClient(Client* client)
{
    const auto found = std::find_if(m_clients.begin(), m_clients.end(),
                                    [client](const std::unique_ptr<Client>& each) { return each.get() == client; });
    if (found != m_clients.end())
        m_clients.erase(found);
}

void LaunchChannel::readClient(Client* client)
{
    bool ended = false;
    for (int reads = 0; reads < kReadsPerTurn; ++reads) {
        char buffer[65536];
        const ssize_t got = ::recv(client->fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            client->received.append(buffer, static_cast<std::size_t>(got));
            client->lastHeard = Clock::now();
            if (client->received.size() >= 4 && numberAt(client->received) > kMessageLimit) {
                closeUnread(client, "its message would take " + std::to_string(numberAt(client->received)) +
                                        " bytes, more than the " + std::to_string(kMessageLimit) +
                                        " a launch may send");
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Closed, or broken: that launch no longer waits for an answer.
        ended = got == 0 || errno != EAGAIN;
        break;
    }
    makeRoom(client, "the launches connected held more than " + std::to_string(kHeldLimit) +
                         " bytes of messages still coming");
    const std::string& received = client->received;
    const bool whole = received.size() >= 4 && received.size() - 4 >= numberAt(received);
    if (!whole) {
        if (ended)
            dropClient(client);
        return;
    }
    LaunchMessage message;
    const bool readable = decode(std::string_view(received).substr(4, numberAt(received)), message);
    // Answered only when it will be handled: a launch without an answer
    // handles its items itself. A launch that stopped waiting has taken over
    // its items already; a program on its way out would take the message and
    // never handle it.
    const bool told = readable && !ended && !m_stopped && ::send(client->fd, "ok", 2, MSG_NOSIGNAL) == 2;
    dropClient(client);
    if (told && onReceived)
        onReceived(message);
}

} // namespace quillon
