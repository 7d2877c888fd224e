// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows are reached through one instance per class, made on first use;
// closing one destroys it, and the next use makes a new one.
#include <QPointer>
#include <QWidget>

namespace quillon {

template <class Window>
class ImplicitWindow {
public:
    // The live instance, made now when there is none.
    static Window& get()
    {
        if (!s_instance) {
            s_instance = new Window();
            s_instance->setAttribute(Qt::WA_DeleteOnClose);
        }
        return *s_instance;
    }
    // The live instance, or nullptr.
    static Window* existing() { return s_instance.data(); }

private:
    static inline QPointer<Window> s_instance;
};

} // namespace quillon
