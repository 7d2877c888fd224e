// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clock and the pause of the conversations' polling loops.
#include "platform/System.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace quillon::auth {

// Seconds on a clock that never jumps, for the loops' deadlines.
inline std::int64_t wholeSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One pass of a polling loop gives the event loop its turn and the child a
// moment to write, instead of spinning a core.
inline void yieldOnce()
{
    sys::DoEvents();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

} // namespace quillon::auth
