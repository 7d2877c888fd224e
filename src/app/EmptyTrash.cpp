// SPDX-License-Identifier: GPL-3.0-or-later
// Started or re-opened without items: open the Trash, or offer to empty or
// shred it, or open the Extras or About window, by the keys held at launch.
#include "app/App.h"

#include "app/Console.h"
#include "app/Windows.h"
#include "platform/Failures.h"
#include "platform/Scripts.h"
#include "platform/Text.h"

namespace quillon {

void App::Event_NewDocument()
{
    try {
        if (initted == 0)
            initted = 2;
        getKeyStateatLaunch();
        console().byetimer.stop();
        if (!RunFlag) {
            RunFlag = true;
            firstrun();
        }

        if (KeyCommandDown && KeyShiftDown) {
            TheWindows().ShowExtras();
            console().byetimer.start();
        } else if (KeyCommandDown && KeyOptionDown) {
            TheWindows().ShowAbout();
            console().byetimer.start();
        } else {
            AutoDeleteExecute = AutoDeleteFlag;
            if (!KeyCommandDown) {
                const std::string why = Scripts::OpenQuillon();
                if (!why.empty())
                    TheWindows().Ask("Quillon could not open the Trash: " + why + ".", "caution", "D:OK",
                                     "Quillon Alert", true);
            } else {
                const std::string answer = TheWindows().Ask(
                    "Do you really wish to empty the trash?", "Stop", "D:Cancel|Shred|Empty", "Quillon Alert", false);
                if (Text::Same(answer, "Empty")) {
                    // What stayed (a locked file in a trashed folder) is
                    // named in the closing message, as after a drop.
                    const std::size_t mark = Failures::Notes().size();
                    Scripts::EmptyQuillon();
                    for (Failures::Entry& entry : Failures::Since(mark))
                        console().UntoldDeleteFailures.push_back(std::move(entry));
                }
                else if (Text::Same(answer, "Shred"))
                    TheWindows().ShredEveryTrash();
            }
            console().byetimer.start();
        }
    } catch (...) {
        QuitNow();
    }
}

} // namespace quillon
