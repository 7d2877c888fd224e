// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ProgramWindows.h"

#include "platform/LibraryModule.h"
#include "maintenance/ExtrasWindow.h"
#include "maintenance/InformationWindows.h"
#include "ui/ImplicitWindow.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace quillon {
namespace {

// Ends the loop once the window is closed or hidden; a window the user
// minimises still counts as shown.
class EndOnHide : public QObject {
public:
    EndOnHide(QEventLoop& loop, QWidget& window) : m_loop(loop), m_window(&window) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            // The check waits for the event loop, so it reads the window's visibility once the
            // hide is done: a window that is still visible keeps the loop running, and one deleted
            // by then ends it.
            QMetaObject::invokeMethod(this, [this] {
                if (!m_window || !m_window->isVisible())
                    m_loop.quit();
            }, Qt::QueuedConnection);
        }
        // Returning false passes the Hide event on, so the window still handles it itself.
        return false;
    }

private:
    QEventLoop& m_loop;
    // A QPointer, so a window deleted before the queued check runs reads as null instead of
    // dangling.
    QPointer<QWidget> m_window;
};

template <class Window>
bool onScreen()
{
    const Window* window = ImplicitWindow<Window>::existing();
    return window && window->isVisible();
}

} // namespace

void ShowModal(QWidget& window)
{
    QPointer<QWidget> shown(&window);
    QEventLoop loop;
    EndOnHide watcher(loop, window);
    window.installEventFilter(&watcher);
    // A window deleted without first sending a Hide still ends the loop.
    QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
    window.raise();
    window.activateWindow();
    // The loop is entered only while the window is on screen; otherwise no Hide would ever come to
    // end it.
    if (shown && shown->isVisible())
        loop.exec();
    // The window may have been deleted during the loop, and the stack-held watcher must be removed
    // before it dies.
    if (shown)
        shown->removeEventFilter(&watcher);
}

void ShowModeless(QWidget& window)
{
    // Modality is set only on a hidden window; one already shown keeps its own.
    if (!window.isVisible() && QApplication::activeModalWidget())
        window.setWindowModality(Qt::ApplicationModal);
    window.show();
    window.raise();
    window.activateWindow();
}

bool ProgramWindowOpen()
{
    return onScreen<ExtrasWindow1050>() || onScreen<ExtrasWindow1020>() || onScreen<WindowAbout>()
        || onScreen<introwindow>();
}

void ShowExtrasWindow()
{
    // Both classes are checked, so a second request raises whichever one is open and never opens
    // another.
    for (QWidget* open : {static_cast<QWidget*>(ImplicitWindow<ExtrasWindow1050>::existing()),
                          static_cast<QWidget*>(ImplicitWindow<ExtrasWindow1020>::existing())}) {
        if (open && open->isVisible()) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    if (LibraryModule::GetSystemVersion() < 10500)
        ShowModal(ImplicitWindow<ExtrasWindow1020>::get());
    else
        ShowModal(ImplicitWindow<ExtrasWindow1050>::get());
}

} // namespace quillon
