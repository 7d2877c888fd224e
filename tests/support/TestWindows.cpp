// SPDX-License-Identifier: GPL-3.0-or-later
// The part of the tests' support that brings up the windows: linked only by
// the tests of the layers that have windows.
#include "TestSupport.h"

#include "ui/DesktopWindows.h"

#include <QApplication>
#include <cstdlib>

namespace quillon::test {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "quillon-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    InstallWindowHooks();
}

} // namespace quillon::test
