// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar: order, texts, shortcuts, enabling, and the handlers that keep
// the program running.
#include "TestSupport.h"
#include "app/App.h"
#include "app/Console.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <memory>

using namespace quillon;
using namespace quillon::test;

namespace {

// One row of the expected menu layout: the object name of the menu that holds the action, the
// action's object name, its text, its shortcut as QKeySequence::toString prints it (empty for
// none), and whether it is enabled right after the menus are built.
struct MenuItem {
    const char* menu;
    const char* name;
    const char* text;  // "-" for a separator
    const char* shortcut;
    bool enabledAtFirst;
};

// Rows in the order the test walks them: File, then Edit, then Help, each menu's actions from top
// to bottom. The walk consumes rows one by one, so a new action needs a row at the same place, or
// every later row is compared with the wrong action.
const MenuItem expectedItems[] = {
    {"UntitledMenu3", "FileClose", "Close", "Ctrl+W", false},
    {"UntitledMenu3", "FileQuit", "Quit", "Ctrl+Q", true},
    {"UntitledMenu0", "EditUndo", "Undo", "Ctrl+Z", false},
    {"UntitledMenu0", "UntitledMenu2", "-", "", true},
    {"UntitledMenu0", "EditCut", "Cut", "Ctrl+X", false},
    {"UntitledMenu0", "EditCopy", "Copy", "Ctrl+C", false},
    {"UntitledMenu0", "EditPaste", "Paste", "Ctrl+V", false},
    {"UntitledMenu0", "EditClear", "Clear", "", false},
    {"UntitledMenu0", "UntitledMenu1", "-", "", true},
    {"UntitledMenu0", "EditPreferences", "Preferences...", "Ctrl+,", true},
    {"UntitledMenu0", "About", "About Quillon...", "", false},
    {"HelpMenu", "HelpQuillonHelp", "Quillon Help", "", true},
};

// Each test gets a fresh temporary home, a new App and a window whose menu bar is filled during
// construction.
class MenuTest : public ::testing::Test {
protected:
    // The QApplication must exist before any fixture constructs its QMainWindow, so it is ensured
    // once for the whole suite.
    static void SetUpTestSuite() { ensureApplication(); }
    // Finds an action by object name anywhere under the window. It yields null for an unknown
    // name, and callers dereference the result at once, so the name must be one the menus create.
    QAction* item(const char* name) { return window.findChild<QAction*>(QLatin1String(name)); }
    TempHome home;
    // Members are built in declaration order: the temporary home exists before the App is made,
    // and the reference below binds only after the App exists. Destruction runs in reverse, so the
    // window goes first and the home last.
    std::unique_ptr<App> made = std::make_unique<App>();
    App& app = *made;
    // Every window of the program carries the same menu bar.
    QMainWindow window;
    // Runs AddApplicationMenus while the fixture is constructed, after the window member exists.
    // The stored value only carries the call.
    const bool menus = [this] {
        AddApplicationMenus(window.menuBar());
        return true;
    }();
};

TEST_F(MenuTest, MenusAndItemsStandInOrder)
{
    // The bar's top-level actions, one per menu; each one's menu() is the QMenu that the loop
    // walks.
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    const char* const menuNames[] = {"UntitledMenu3", "UntitledMenu0", "HelpMenu"};
    const char* const menuTexts[] = {"File", "Edit", "Help"};
    size_t next = 0;
    for (int m = 0; m < 3; ++m) {
        QMenu* menu = menus[m]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName().toStdString(), menuNames[m]);
        EXPECT_EQ(menu->title().toStdString(), menuTexts[m]);
        for (QAction* action : menu->actions()) {
            // Stops before indexing past the table when a menu holds more actions than there are
            // rows.
            ASSERT_LT(next, std::size(expectedItems));
            const MenuItem& expected = expectedItems[next++];
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(expected.menu, menu->objectName().toStdString());
            EXPECT_EQ(action->objectName().toStdString(), expected.name);
            // Separators are checked only for being separators; they have no text, shortcut or
            // enabling to compare.
            if (std::string(expected.text) == "-") {
                EXPECT_TRUE(action->isSeparator());
                continue;
            }
            EXPECT_EQ(action->text().toStdString(), expected.text);
            EXPECT_EQ(action->shortcut().toString().toStdString(), expected.shortcut);
            EXPECT_EQ(action->isEnabled(), expected.enabledAtFirst);
        }
    }
    // Catches the opposite case: fewer actions than rows.
    EXPECT_EQ(next, std::size(expectedItems));
}

TEST_F(MenuTest, ShowingTheMenusEnablesAboutOnly)
{
    // Of the items that are disabled at first, only About turns on here; the loop checks that each
    // of the others stays off.
    app.Event_EnableMenuItems();
    EXPECT_TRUE(item("About")->isEnabled());
    for (const char* name : {"FileClose", "EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
}

// Preferences and Help turn the quit timer off while their window is open;
// once the last window of the program has closed it takes its way out.
TEST_F(MenuTest, PreferencesAndHelpTurnTheQuitTimerOffWhileTheirWindowIsOpen)
{
    // The timer is given an empty callback before the test starts and watches it.
    app.console().byetimer.setCallback({});
    const struct {
        const char* name;
        const char* title;
        bool handled;
    } cases[] = {{"EditPreferences", "Extras", false}, {"HelpQuillonHelp", "Quick Reference", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool timerOffWhileOpen = false;
        bool seen = false;
        QTimer closer;
        // Every 10 ms, looks for a visible top-level window with the case's title. When found, it
        // records whether the quit timer is stopped while that window is open, then closes the
        // window.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->windowTitle() == QLatin1String(c.title)) {
                    seen = true;
                    timerOffWhileOpen = !app.console().byetimer.isActive();
                    window->close();
                }
            }
        });
        closer.start(10);
        // Started before the handler runs, so a stopped timer can only come from the handler.
        app.console().byetimer.start();
        EXPECT_EQ(c.handled, std::string(c.name) == "EditPreferences" ? app.EditPreferences() : app.HelpQuillonHelp());
        QElapsedTimer waited;
        waited.start();
        // Gives the window up to 5 seconds to appear, handling events in 10 ms slices.
        while (!seen && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Handles what the close posted, including deferred deletions, before the timer's state is
        // checked.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(timerOffWhileOpen);
        // Once its window has closed, the quit timer runs again.
        EXPECT_TRUE(app.console().byetimer.isActive());
        // Stopped so it does not fire later or carry into the next case.
        app.console().byetimer.stop();
    }
}

TEST_F(MenuTest, QuitTimerIsASingleShotOfAHundredMilliseconds)
{
    loop::Timer& timer = app.console().byetimer;
    // A freshly made App has a 100 ms quit timer that is not running.
    EXPECT_EQ(timer.interval(), 100);
    EXPECT_FALSE(timer.isActive());
    int fired = 0;
    timer.setCallback([&fired] { ++fired; });
    timer.start();
    QElapsedTimer waited;
    waited.start();
    // Turns the program's own loop for 500 ms, which is five intervals. Exactly one firing, and
    // the timer being inactive afterwards, shows it is a single shot.
    while (waited.elapsed() < 500)
        loop::Turn();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
}

} // namespace
