// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LaunchChannel.h"

#include <QByteArray>
#include <QDataStream>
#include <QLocalSocket>
#include <QVariant>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {
namespace {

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
bool peerIsThisUser(qintptr descriptor)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return size == sizeof peer && peer.uid == ::geteuid();
}

QByteArray encode(const LaunchMessage& message)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << QByteArray::fromStdString(message.eventID) << message.commandKey << message.shiftKey
        << message.optionKey << quint32(message.items.size());
    for (const std::string& item : message.items)
        out << QByteArray::fromStdString(item);
    out << message.keysUnreadable;
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame << quint32(payload.size());
    return framed + payload;
}

bool decode(const QByteArray& payload, LaunchMessage& message)
{
    QDataStream in(payload);
    QByteArray eventID;
    quint32 count = 0;
    in >> eventID >> message.commandKey >> message.shiftKey >> message.optionKey >> count;
    if (in.status() != QDataStream::Ok)
        return false;
    message.eventID = eventID.toStdString();
    for (quint32 i = 0; i < count; ++i) {
        QByteArray item;
        in >> item;
        if (in.status() != QDataStream::Ok)
            return false;
        message.items.push_back(item.toStdString());
    }
    // Last, so that a message without it (from an older program) still reads.
    if (!in.atEnd())
        in >> message.keysUnreadable;
    return in.status() == QDataStream::Ok;
}

// Held while one launch decides whether it is the running program.
class LaunchLock {
public:
    explicit LaunchLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~LaunchLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd;
};

// The running program answers "ok" once it has taken the message.
bool answered(QLocalSocket& socket)
{
    QByteArray reply;
    while (reply.size() < 2 && socket.waitForReadyRead(10000))
        reply += socket.readAll();
    return reply.startsWith("ok");
}

} // namespace

LaunchChannel::LaunchChannel()
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            // Another user's launch is never listened to.
            if (!peerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClient(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            readClient(socket);
        }
    });
}

LaunchChannel::~LaunchChannel() = default;

std::string LaunchChannel::socketPath()
{
    const std::string folder = runtimeFolder();
    return folder.empty() ? std::string() : folder + "/quillon.socket";
}

bool LaunchChannel::claim(const LaunchMessage& message)
{
    const std::string path = socketPath();
    if (path.empty())
        return true;
    LaunchLock lock(path + ".lock");
    const QString name = QString::fromLocal8Bit(QByteArray::fromStdString(path));
    QLocalSocket socket;
    socket.connectToServer(name);
    // The items go only to this user's own program; a socket of anyone
    // else's is left unspoken to, and this launch handles them itself.
    if (socket.waitForConnected(1000) && peerIsThisUser(socket.socketDescriptor())) {
        socket.write(encode(message));
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(3000)) {
        }
        if (answered(socket))
            return false;
        // No answer: the running program is on its way out and will not
        // handle the message. This launch takes over with its own items.
    }
    socket.abort();
    QLocalServer::removeServer(name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(name);
    return true;
}

void LaunchChannel::stopListening()
{
    m_stopped = true;
    m_server.close();
}

void LaunchChannel::readClient(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("quillonBuffer").toByteArray() + socket->readAll();
    socket->setProperty("quillonBuffer", buffer);
    if (buffer.size() < 4)
        return;
    quint32 size = 0;
    QDataStream(buffer.left(4)) >> size;
    if (quint32(buffer.size() - 4) < size)
        return;
    LaunchMessage message;
    const bool ok = decode(buffer.mid(4, size), message);
    socket->setProperty("quillonBuffer", QByteArray());
    // A launch that stopped waiting has taken over its items itself.
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    // A program on its way out would take the message and never handle it.
    if (m_stopped) {
        socket->abort();
        return;
    }
    // Answered only when it will be handled: a launch without an answer
    // handles its items itself.
    if (!ok) {
        socket->abort();
        return;
    }
    socket->write("ok");
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT received(message);
}

} // namespace quillon
