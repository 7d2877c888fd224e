// SPDX-License-Identifier: GPL-3.0-or-later
// The one entry of the windows' library, looked up by the program when a
// launch first needs a window (app/Windows.cpp).
#include "windows/Start.h"

extern "C" quillon::Windows* quillon_start_windows(std::string* whyNot)
{
    return quillon::StartWindows(*whyNot);
}
