// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic deletion on the way out: the passes of maintenance/AutoDeletion
// with this launch's settings, and what they left told in one message.
#include "app/App.h"

#include "app/Console.h"
#include "app/Windows.h"
#include "maintenance/AutoDeletion.h"
#include "platform/Failures.h"
#include "platform/Scripts.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quillon {

namespace {

// The pass runs on the way out, after the launch's own action: what it could
// not do is told in one message, as the trash's own failures are. An item
// both passes failed on is one item left, named with what the first said.
void tellPassFailures(const std::vector<Failures::Entry>& notes)
{
    std::vector<std::string> paths;
    std::vector<std::string> failures;
    for (const Failures::Entry& note : notes) {
        if (std::find(paths.begin(), paths.end(), note.path) != paths.end())
            continue;
        paths.push_back(note.path);
        failures.push_back(note.reason.empty() ? note.path : note.path + ": " + note.reason);
    }
    if (failures.empty())
        return;
    constexpr std::size_t named = 5;
    std::string text = failures.size() == 1
                           ? std::string("Automatic deletion left an item in the trash:")
                           : "Automatic deletion left " + std::to_string(failures.size()) + " items in the trash:";
    for (std::size_t i = 0; i < failures.size() && i < named; ++i)
        text += "\n" + failures[i];
    if (failures.size() > named)
        text += "\n... and " + std::to_string(failures.size() - named) + " more.";
    TheWindows().Ask(text, "note", "D:OK", "Quillon Alert", true);
}

} // namespace

void App::AutoDeleteMethod()
{
    if (!AutoDeleteExecute)
        return;
    const std::size_t notedBefore = Failures::Notes().size();
    try {
        AutoDeletion::AgePass(AutoDeleteDays);
        AutoDeletion::FullnessPass(AutoDeleteFull, console());
        Scripts::QuillonCleanup();
    } catch (...) {
        Failures::NoteException("automatic deletion");
    }
    try {
        tellPassFailures(Failures::Since(notedBefore));
    } catch (...) {
        Failures::NoteException("telling what automatic deletion left");
    }
}

} // namespace quillon
