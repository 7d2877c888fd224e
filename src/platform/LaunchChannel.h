// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One running program per user: a later launch hands its items (or a bare
// re-open) to the running one over a local socket in the user's runtime
// folder and exits. The folder is $XDG_RUNTIME_DIR when that is a real folder
// of this user's that no one else may write, else a private folder in /tmp.
// Both ends talk only to a peer of the same user (SO_PEERCRED).
#include <QLocalServer>
#include <QObject>
#include <string>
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

class LaunchChannel : public QObject {
    Q_OBJECT
public:
    LaunchChannel();
    ~LaunchChannel() override;

    // Either hands message to the program already running (returns false:
    // this launch should end) or becomes the running one and starts
    // listening (returns true). Two launches at once are serialised by a lock.
    // A listener of another user is never handed anything: this launch then
    // keeps its items and becomes the running one.
    bool claim(const LaunchMessage& message);
    // The socket's path for this user.
    static std::string socketPath();
    // The program is on its way out: no later launch is told its message
    // was taken (each then handles its own items).
    void stopListening();

Q_SIGNALS:
    void received(const quillon::LaunchMessage& message);

private:
    void readClient(class QLocalSocket* socket);
    QLocalServer m_server;
    bool m_stopped = false;
};

} // namespace quillon
