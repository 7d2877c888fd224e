// SPDX-License-Identifier: GPL-3.0-or-later
// Quillon: each launch is one action on the items it is given (or none),
// then the program quits about 100 ms later.
#include "app/App.h"
#include "platform/Failures.h"
#include "app/LaunchArguments.h"
#include "platform/EventLoop.h"
#include "platform/LaunchChannel.h"
#include "platform/Scripts.h"
#include "platform/System.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillon;

namespace {

// Each event reaches the application object on its own turn of the event
// loop, so later ones can arrive while an earlier one is asking a question.
int eventsWaiting = 0;

// Launches handed over by later starts of the program, oldest first. Each
// waits until the action before it is done (its quit timer fired), so two
// launches never share the drop path's state or keys.
std::deque<LaunchMessage> handedOver;

void deliver(App& app, LaunchMessage message)
{
    // The launch's paths are held once, by the launch: each item's event
    // names its place among them.
    const auto items = std::make_shared<const std::vector<std::string>>(std::move(message.items));
    Scripts::HoldLaunchItems(items);
    const auto post = [](auto&& handler) {
        ++eventsWaiting;
        loop::Post([handler] {
            --eventsWaiting;
            try {
                handler();
            } catch (...) {
                Failures::NoteException("the launch's action");
                App::QuitNow(0);
            }
        });
    };
    if (message.eventID == "odoc") {
        for (std::size_t n = 0; n < items->size(); ++n)
            post([&app, items, n] { app.Event_OpenDocument(FolderItem((*items)[n])); });
    } else {
        post([&app] { app.Event_NewDocument(); });
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Every argument is an item or one of the program's own options, so Qt
    // sees none of them.
    // Under a file-size limit (ulimit -f) a write past it fails with EFBIG,
    // which is told and logged like any failed write, instead of ending the
    // program in the middle of a drop with its items untold. Caught rather
    // than ignored: an ignored signal stays ignored in every program this
    // one starts (gio, xdg-open, the file manager they open), a caught one
    // is back at its default there.
    struct sigaction sizeLimit {};
    sizeLimit.sa_handler = [](int) {};
    sigemptyset(&sizeLimit.sa_mask);
    sizeLimit.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &sizeLimit, nullptr);
    sys::UseTheUsersLocale();
    LaunchArguments arguments = ParseLaunchArguments(argc, argv);
    const std::vector<std::string>& items = arguments.items;
    if (const std::optional<int> status = AnswerCommandLine(arguments))
        return *status;
    // Every launch that acts may have to ask or tell: without a display it
    // says why on standard error and does nothing.
    if (const std::string why = WhyNoDisplay(); !why.empty()) {
        for (const std::string& item : items)
            Failures::Note(item, "not handled: " + why);
        if (items.empty())
            Failures::Note("quillon", why);
        std::fprintf(stderr, "quillon: %s; nothing was done.\n", why.c_str());
        return 1;
    }
    // Where no session bus runs, the D-Bus libraries under Qt and GIO would
    // start one for the display (dbus-launch) that outlives this launch. The
    // program needs no bus of its own, so it and what it starts use none.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); !bus || !*bus)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    SetAsideNonVolumes(arguments);
    TellRejectedItems(arguments);
    // A file manager's action with nothing selected, or with nothing left
    // once the URIs of other places are set aside, has nothing to do: it is
    // not a launch without items.
    if (items.empty() && (arguments.selection || !arguments.rejected.empty() || !arguments.notVolumes.empty()))
        return Failures::ExitStatus();

    // A launch that finds the program running hands over the keys it saw at
    // its own start, so its items get the action the user chose for them.
    // The launcher's and the file managers' actions name their keys; they
    // take the same road as keys held on the keyboard.
    const App::LaunchKeys keys = arguments.keys ? *arguments.keys : App::ReadLaunchKeys();
    LaunchMessage launch{items.empty() ? "rapp" : "odoc", std::move(arguments.items), keys.command, keys.shift,
                         keys.option, keys.unreadable};
    LaunchChannel channel;
    if (!channel.claim(launch))
        return 0;

    App app;
    app.SetLaunchKeys(keys);
    app.LaunchEventsWaiting = [] { return eventsWaiting > 0; };
    app.StartNextLaunch = [&app] {
        if (handedOver.empty())
            return false;
        LaunchMessage next = std::move(handedOver.front());
        handedOver.pop_front();
        app.BeginHandedOverLaunch({next.commandKey, next.shiftKey, next.optionKey, next.keysUnreadable});
        app.TellWhereTheActionsAre();
        deliver(app, std::move(next));
        return true;
    };
    app.DropWaitingLaunches = [&channel] {
        channel.stopListening();
        for (const LaunchMessage& message : handedOver)
            for (const std::string& item : message.items)
                Failures::Note(item, "not handled: the program quit before its turn");
        handedOver.clear();
    };
    channel.onReceived = [](const LaunchMessage& message) { handedOver.push_back(message); };
    loop::Post([&app, launch = std::move(launch)]() mutable {
        app.Event_Open();
        deliver(app, std::move(launch));
    });
    // The windows, and the toolkit under them, come up only when something
    // must be asked, told or shown (app/Windows.h).
    loop::Run();
}
