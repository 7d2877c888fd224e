// SPDX-License-Identifier: GPL-3.0-or-later
// The application object's two dealings with the shredding window.
#include "app/App.h"
#include "shred/ShredWindow.h"
#include "ui/ImplicitWindow.h"

namespace quillon {

void App::closeShredWindow()
{
    if (ShredWindow* window = ImplicitWindow<ShredWindow>::existing())
        window->close();
}

void App::showShredWindow()
{
    if (ShredWindow* window = ImplicitWindow<ShredWindow>::existing()) {
        window->show();
        window->raise();
        window->repaint();
    }
}

} // namespace quillon
