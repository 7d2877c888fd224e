// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One running program per user: a later launch hands its items (or a bare
// re-open) to the running one over a local socket in the user's runtime
// folder and exits. The folder is $XDG_RUNTIME_DIR when that is a real folder
// of this user's that no one else may write, else a private folder in /tmp.
// Both ends talk only to a peer of the same user (SO_PEERCRED). The running
// end is served by the program's event loop (loop::ReadWatch); neither end
// needs an application object.
#include "platform/EventLoop.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillon {

struct LaunchMessage {
    // "odoc" with the items (absolute paths, links not resolved), or "rapp".
    std::string eventID;
    std::vector<std::string> items;
    // The keys held when that launch started: its items get their action.
    bool commandKey = false;
    bool shiftKey = false;
    bool optionKey = false;
    // That launch could not read the keys (a Wayland session).
    bool keysUnreadable = false;
};

class LaunchChannel {
public:
    LaunchChannel();
    // Stops listening (as stopListening).
    ~LaunchChannel();
    LaunchChannel(const LaunchChannel&) = delete;
    LaunchChannel& operator=(const LaunchChannel&) = delete;

    // Either hands message to the program already running (returns false:
    // this launch should end) or becomes the running one and starts
    // listening (returns true). Two launches at once are serialised by a lock.
    // A listener of another user is never handed anything: this launch then
    // keeps its items and becomes the running one. Waits at most about 1 s to
    // connect, 3 s for each part of the message to be taken and 10 s for the
    // answer; a running program that does not answer in time is taken over.
    // A message larger than a running program takes (64 MiB) is not handed
    // over: this launch handles its own items beside the running program.
    bool claim(const LaunchMessage& message);
    // The socket's path for this user.
    static std::string socketPath();
    // The program is on its way out: no later launch is told its message
    // was taken (each then handles its own items). The socket goes, unless
    // another launch has put its own in its place.
    void stopListening();

    // Called on a turn of the event loop with each message a later launch of
    // this user handed over, once that launch was answered that it was taken
    // (so it ends, and its items are this program's to handle). A partial or
    // malformed message, and a launch that gave up waiting, call nothing; a
    // connection still short of a whole message after a minute is closed.
    // A message declared larger than 64 MiB closes its connection, and of
    // more than 32 connections at once (or more than 128 MiB of messages
    // still coming) the ones heard from longest ago are closed. The log
    // tells of them, a line a second at most.
    std::function<void(const LaunchMessage&)> onReceived;

private:
    struct Client;
    void acceptClients();
    void readClient(Client* client);
    void dropClient(Client* client);
    // Drops the launches heard from longest ago (never keep, logged with
    // why) until the connections held and their bytes are within bounds.
    void makeRoom(const Client* keep, const std::string& why);
    // Closes a launch's connection without taking its message, and logs it.
    void closeUnread(Client* client, const std::string& why);
    void noteClosed();
    void closeListener();

    int m_listener = -1;
    // The socket this program bound: only that one is removed at the end.
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
    std::string m_socketPath;
    std::unique_ptr<loop::ReadWatch> m_listenWatch;
    std::vector<std::unique_ptr<Client>> m_clients;
    bool m_stopped = false;
    // Connections closed unread since the last line of the log, and why the last one was.
    int m_closedUnnoted = 0;
    std::string m_closedWhy;
    loop::Timer m_closedNote;
};

} // namespace quillon
