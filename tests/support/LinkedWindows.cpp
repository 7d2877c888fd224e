// SPDX-License-Identifier: GPL-3.0-or-later
// A test program has the windows linked in: they come up from here, in the
// test's own toolkit application, not from the library beside the program.
#include "windows/Start.h"

#include <QCoreApplication>

namespace {

const bool linkedIn = [] {
    quillon::SetWindowsStarter([](std::string& whyNot) { return quillon::StartWindows(whyNot); });
    quillon::SetToolkitRunning([] { return QCoreApplication::instance() != nullptr; });
    return true;
}();

} // namespace
