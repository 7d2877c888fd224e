// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QuitSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace quillon {
namespace {

constexpr int watched[3] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t s_writeEnd = -1;

void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    if (s_writeEnd >= 0)
        (void)!::write(s_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> received) : m_received(std::move(received))
{
    if (s_writeEnd >= 0 || ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_watch = std::make_unique<loop::ReadWatch>(m_pipe[0], [this] { readPipe(); });
    s_writeEnd = m_pipe[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the program sees the signal at its
    // next turn of the event loop, not as an error in the middle of a write.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(watched[i], &action, &m_saved[i]);
    m_installed = true;
}

QuitSignals::~QuitSignals()
{
    if (m_installed) {
        for (int i = 0; i < 3; ++i)
            ::sigaction(watched[i], &m_saved[i], nullptr);
        s_writeEnd = -1;
    }
    m_watch.reset();
    for (int fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void QuitSignals::readPipe()
{
    unsigned char number = 0;
    while (::read(m_pipe[0], &number, 1) == 1) {
        if (m_received)
            m_received(number);
    }
}

} // namespace quillon
