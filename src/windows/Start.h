// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bringing the windows up in this process: the toolkit's application object
// (unless one runs already) and its loop as the program's from then on.
#include "app/Windows.h"

#include <string>

namespace quillon {

// The windows, now up; nullptr with whyNot said when they cannot be.
Windows* StartWindows(std::string& whyNot);

} // namespace quillon
