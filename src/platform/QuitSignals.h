// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TERM, INT and HUP turned into an ordinary event of the event loop, for as
// long as the object lives: the signal handler only writes the signal's
// number into a pipe, and the loop hands it to received. The earlier
// handling of the three signals comes back when the object goes. One object
// at a time.
#include "platform/EventLoop.h"

#include <csignal>
#include <functional>
#include <memory>

namespace quillon {

class QuitSignals {
public:
    explicit QuitSignals(std::function<void(int signalNumber)> received);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void readPipe();

    std::function<void(int)> m_received;
    int m_pipe[2] = {-1, -1};
    std::unique_ptr<loop::ReadWatch> m_watch;
    struct sigaction m_saved[3] {};
    bool m_installed = false;
};

} // namespace quillon
