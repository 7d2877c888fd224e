// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one event loop, GLib's default main context. A launch that
// shows no window runs on it alone; once the windows are up, Qt's loop runs
// the same context, so what is posted, timed or watched here keeps running
// under a question or a window.
#include <functional>

namespace quillon::loop {

// Runs callback on a later turn of the loop, one a turn, in the order
// posted; a callback that runs a loop of its own lets the later ones run.
void Post(std::function<void()> callback);
// Runs callback once, on the first turn after milliseconds.
void After(int milliseconds, std::function<void()> callback);
// Runs the posted callbacks that are still waiting, now, in their order.
void RunPostedNow();
// Lets what is ready run once, without waiting.
void Turn();
// Runs turns until the process ends; never returns.
[[noreturn]] void Run();

// Once the windows are up, turns and the run go through their toolkit's
// loop (the same context, with its own events). Set by whoever brings the
// windows up; both are needed.
struct Driver {
    std::function<void()> turn;
    std::function<void()> run;
};
void SetDriver(Driver driver);

// A single-shot timer of the loop. start() arms it afresh for its interval;
// the callback runs once on the turn after the interval ends.
class Timer {
public:
    Timer(int milliseconds, std::function<void()> fire);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    void start();
    void stop();
    bool isActive() const { return m_source != 0; }
    int interval() const { return m_interval; }
    // What runs when it fires; an empty one makes a fire do nothing.
    void setCallback(std::function<void()> fire) { m_fire = std::move(fire); }

private:
    int m_interval;
    std::function<void()> m_fire;
    unsigned m_source = 0;
};

// Calls readable on a turn of the loop whenever the descriptor has something
// to read (or is closed at the other end), for as long as the watch lives.
// The descriptor stays the caller's.
class ReadWatch {
public:
    ReadWatch(int fd, std::function<void()> readable);
    ~ReadWatch();
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

private:
    std::function<void()> m_readable;
    unsigned m_source = 0;
};

} // namespace quillon::loop
