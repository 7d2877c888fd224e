// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Console.h"

#include "app/App.h"
#include "app/Windows.h"
#include "platform/Text.h"

#include <algorithm>
#include <utility>

namespace quillon {
namespace {

// How many of the items that stayed the closing message names.
constexpr std::size_t namedInMessage = 5;

} // namespace

// The timer reaches the application only through App::instance, so a firing with no application
// object does nothing.
Console::Console()
    : byetimer(100, [] {
          if (App* app = App::instance())
              app->bye();
      })
{
}

Console::~Console() = default;

void Console::PinArrivals(const std::vector<FolderItem>& items)
{
    // try_emplace keeps the first pin taken for a path: an item handed over twice keeps the pin
    // from its first arrival.
    for (const FolderItem& item : items)
        if (!item.IsNone())
            m_pins.try_emplace(item.PosixPath(), PinnedItem::Pin(item.PosixPath()));
}

const PinnedItem& Console::PinOf(const FolderItem& item)
{
    const std::string& path = item.PosixPath();
    auto found = m_pins.find(path);
    // An item that came another way is pinned now and kept, so later calls give back the same pin
    // until BeginLaunch clears the map.
    if (found == m_pins.end())
        found = m_pins.emplace(path, PinnedItem::Pin(path)).first;
    return found->second;
}

void Console::BeginLaunch()
{
    m_pins = {};
    m_actedOn.clear();
}

bool Console::takenByAnEarlierItem(const std::string& path) const
{
    // Trailing slashes go, but "/" stays as it is.
    auto trimmed = [](std::string p) {
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        return p;
    };
    const std::string item = trimmed(path);
    return std::any_of(m_actedOn.begin(), m_actedOn.end(), [&](const std::string& acted) {
        const std::string root = trimmed(acted);
        // Whole components only: with "/a/b/" acted on, "/a/b/c" matches through the prefix
        // "/a/b/", while "/a/bc" does not; a root of "/" covers every path.
        return item == root || item.compare(0, root.size() + 1, root == "/" ? "/" : root + "/") == 0;
    });
}

void Console::TellDeleteFailures()
{
    if (UntoldDeleteFailures.empty())
        return;
    // Emptied before the message is asked, so a later call cannot tell the same items again.
    const std::vector<Failures::Entry> stayed = std::exchange(UntoldDeleteFailures, {});
    std::string text;
    if (stayed.size() == 1)
        text = "This item could not be deleted and was left where it is:";
    else if (stayed.size() <= namedInMessage)
        text = "These items could not be deleted and were left where they are:";
    else
        text = std::to_string(stayed.size()) + " items could not be deleted and were left where they are. The first " +
               std::to_string(namedInMessage) + " are:";
    // At most namedInMessage items are named, each path on one line with its reason.
    for (std::size_t i = 0; i < stayed.size() && i < namedInMessage; ++i)
        text += "\n" + Text::OneLine(stayed[i].path) + " (" + stayed[i].reason + ")";
    TheWindows().Ask(text, "caution", "D:OK", "Quillon Alert", true);
}

} // namespace quillon
