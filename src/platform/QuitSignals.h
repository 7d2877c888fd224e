// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TERM, INT and HUP turned into an ordinary event of the event loop, for as
// long as the object lives: the signal handler only writes the signal's
// number into a pipe, and the loop reports it through received(). The
// earlier handling of the three signals comes back when the object goes.
// One object at a time.
#include <QObject>
#include <csignal>
#include <memory>

class QSocketNotifier;

namespace quillon {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    QuitSignals();
    ~QuitSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_saved[3] {};
    bool m_installed = false;
};

} // namespace quillon
