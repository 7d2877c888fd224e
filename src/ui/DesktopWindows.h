// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows' side of the platform's window calls (sys::IsAppFrontmost,
// SetAppFrontmost, Beep, ShowURL) and the X connection the keyboard reads
// through (keyboard::ShareDisplay).

namespace quillon {

// Call once the application object (a QApplication) is made: the window
// calls then act on its windows, and the keys are read through its X
// connection. Both are withdrawn when the application object goes. A second
// call changes nothing.
void InstallWindowHooks();

} // namespace quillon
