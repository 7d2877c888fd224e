// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/EventLoop.h"

#include <glib-unix.h>
#include <glib.h>
#include <cstdlib>
#include <deque>
#include <utility>

namespace quillon::loop {
namespace {

Driver& driver()
{
    static Driver current;
    return current;
}

// Posted callbacks wait here in their order. One idle source runs them, as
// many as a millisecond takes a dispatch (a launch of thousands of items
// posts as many, and a turn of the loop for each would poll as often for
// nothing), then lets the other sources have their turn; it may recurse, so
// a callback that runs a loop of its own (a question) lets the next ones run
// under it.
std::deque<std::function<void()>>& posted()
{
    static std::deque<std::function<void()>> waiting;
    return waiting;
}

// The source running them; 0 when none is attached.
guint& postedSource()
{
    static guint source = 0;
    return source;
}

gboolean runPosted(gpointer)
{
    GSource* current = g_main_current_source();
    const guint self = current ? g_source_get_id(current) : 0;
    constexpr gint64 kDispatchMicroseconds = 1000;
    const gint64 until = g_get_monotonic_time() + kDispatchMicroseconds;
    while (!posted().empty()) {
        std::function<void()> callback = std::move(posted().front());
        posted().pop_front();
        callback();
        if (g_get_monotonic_time() >= until)
            break;
    }
    if (!posted().empty())
        return G_SOURCE_CONTINUE;
    if (postedSource() == self)
        postedSource() = 0;
    return G_SOURCE_REMOVE;
}

} // namespace

void Post(std::function<void()> callback)
{
    posted().push_back(std::move(callback));
    if (postedSource() != 0)
        return;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(source, TRUE);
    g_source_set_callback(source, runPosted, nullptr, nullptr);
    postedSource() = g_source_attach(source, nullptr);
    g_source_unref(source);
}

void After(int milliseconds, std::function<void()> callback)
{
    auto* waiting = new std::function<void()>(std::move(callback));
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(milliseconds), [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }, waiting, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void RunPostedNow()
{
    // The source finds nothing left and ends.
    while (!posted().empty()) {
        std::function<void()> callback = std::move(posted().front());
        posted().pop_front();
        callback();
    }
}

void Turn()
{
    if (driver().turn) {
        driver().turn();
        return;
    }
    g_main_context_iteration(nullptr, FALSE);
}

void Run()
{
    for (;;) {
        // The windows may come up in the middle of a turn: from then on
        // their loop runs.
        if (driver().run) {
            driver().run();
            std::exit(0);
        }
        g_main_context_iteration(nullptr, TRUE);
    }
}

void SetDriver(Driver next) { driver() = std::move(next); }

Timer::Timer(int milliseconds, std::function<void()> fire) : m_interval(milliseconds), m_fire(std::move(fire)) {}

Timer::~Timer() { stop(); }

void Timer::start()
{
    stop();
    m_source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(m_interval), [](gpointer self) -> gboolean {
        auto* timer = static_cast<Timer*>(self);
        timer->m_source = 0;
        // A copy: the callback may set another one or end the timer.
        if (std::function<void()> fire = timer->m_fire)
            fire();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void Timer::stop()
{
    if (m_source != 0) {
        g_source_remove(m_source);
        m_source = 0;
    }
}

ReadWatch::ReadWatch(int fd, std::function<void()> readable) : m_readable(std::move(readable))
{
    m_source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                  [](gint, GIOCondition, gpointer self) -> gboolean {
                                      auto* watch = static_cast<ReadWatch*>(self);
                                      if (std::function<void()> readable = watch->m_readable)
                                          readable();
                                      return G_SOURCE_CONTINUE;
                                  }, this, nullptr);
}

ReadWatch::~ReadWatch()
{
    if (m_source != 0)
        g_source_remove(m_source);
}

} // namespace quillon::loop
