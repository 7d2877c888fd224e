// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Showing the program's own windows: the Extras window, About and the Quick
// Reference. While one of them is on screen the program stays.
class QWidget;

namespace quillon {

// Shows the window modally over the whole program and returns once it has
// closed.
void ShowModal(QWidget& window);
// Shows the window and returns at once. Over a modal window it is modal
// too: otherwise it could not be used until that one closes.
void ShowModeless(QWidget& window);
// True while an Extras, About or Quick Reference window is on screen.
bool ProgramWindowOpen();
// Shows the Extras window of the class this system takes, modally; when it
// is open already, brings it to the front instead.
void ShowExtrasWindow();

} // namespace quillon
