// SPDX-License-Identifier: GPL-3.0-or-later
// The application object's dealing with the shredding window: shown again
// when the program is brought to the front.
#include "app/App.h"
#include "shred/ShredWindow.h"
#include "ui/ImplicitWindow.h"

namespace quillon {

void App::showShredWindow()
{
    if (ShredWindow* window = ImplicitWindow<ShredWindow>::existing()) {
        window->show();
        window->raise();
        window->repaint();
    }
}

} // namespace quillon
