// SPDX-License-Identifier: GPL-3.0-or-later
// Bringing the windows up: the application object of the toolkit, made when
// a launch first needs a window, and the windows' side of what the launch
// asks of them (app/Windows.h).
#include "windows/Start.h"

#include "app/App.h"
#include "app/Console.h"
#include "app/LaunchArguments.h"
#include "maintenance/ExtrasWindow.h"
#include "maintenance/InformationWindows.h"
#include "platform/EventLoop.h"
#include "platform/Failures.h"
#include "platform/System.h"
#include "platform/Trash.h"
#include "settings/PreferencesItem.h"
#include "shred/ShredWindow.h"
#include "ui/DesktopWindows.h"
#include "ui/ImplicitWindow.h"
#include "ui/MenuBar.h"
#include "ui/OptionDialog.h"
#include "windows/DiskRoads.h"
#include "windows/ProgramWindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

namespace quillon {
namespace {


// The Mac's menu bar belongs to no window; here Console's is never shown, so
// its two shortcuts that must always work are taken application-wide.
class ApplicationShortcuts : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool ctrlOnly = (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
            if (ctrlOnly && key->key() == Qt::Key_Q && watched->isWidgetType()) {
                if (event->type() == QEvent::KeyPress)
                    App::instance()->StandardQuit();
                event->accept();
                return true;
            }
        }
        return false;
    }
};

// The shortcuts of the application attached to the windows. What is
// connected for that application has them as its context, and so goes when
// the application does.
QPointer<ApplicationShortcuts> attachedShortcuts;

// What a connection made for the application is tied to: its shortcuts, or
// the sender alone when no application is attached.
QObject* applicationContext(QObject* sender)
{
    return attachedShortcuts ? static_cast<QObject*>(attachedShortcuts.data()) : sender;
}

// The folders below the application ask it for what they need through
// these: the settings it holds, its menus' handlers, its quit.
void offerToLowerLayers(App& app)
{
    SetApplicationMenuHandlers({
        [&app] { app.StandardQuit(); },
        [&app] { app.EditPreferences(); },
        [&app] { app.About(); },
        [&app] { app.HelpQuillonHelp(); },
        [&app] { app.Event_EnableMenuItems(); },
    });
    ShredWindow::SetProgram({
        [&app] { return app.ShredPassCount; },
        [&app](bool open) { app.ShredWindowFlag = open; },
        [] { App::QuitNow(0); },
    });
    ExtrasProgram extras;
    extras.settings = [&app] {
        return ExtrasProgram::Settings{app.ShredPassCount, app.AutoDeleteDays, app.AutoDeleteFull, app.AutoDeleteFlag,
                                       app.AutoAliasFlag};
    };
    extras.preferences = [&app]() -> PreferencesItem& {
        if (!app.pref) {
            app.pref = std::make_unique<PreferencesItem>();
            app.pref->InitPrefFile("Quillon Preferences");
        }
        return *app.pref;
    };
    extras.forgetLaunchKeys = [&app] {
        app.KeyCommandDown = false;
        app.KeyShiftDown = false;
        app.KeyOptionDown = false;
    };
    extras.deleteAsRoot = [&app](const PinnedItem& pin) { return app.sudoRM(pin); };
    extras.diskTrashes = &app.console();
    ExtrasWindow::SetProgram(std::move(extras));
}

void withdrawFromLowerLayers()
{
    SetApplicationMenuHandlers({});
    ShredWindow::SetProgram({});
    ExtrasWindow::SetProgram({});
}

// The storage notice, for the first trash with something in it on storage
// that may keep old copies of overwritten blocks.
bool storageAllowsShreddingTrashes()
{
    for (const TrashDirectory& trash : AllTrashDirectories()) {
        if (trash.files.Count() > 0 &&
            !ShredWindow::StorageNoticeAllows(trash.files, ShredWindow::Overwriting::Items))
            return false;
    }
    return true;
}

class WindowsOnScreen final : public Windows {
public:
    void Attach(App* app) override
    {
        if (app == m_app)
            return;
        if (m_app) {
            withdrawFromLowerLayers();
            // and with them what was connected for that application
            delete attachedShortcuts;
        }
        m_app = app;
        if (!app)
            return;
        offerToLowerLayers(*app);
        attachedShortcuts = new ApplicationShortcuts();
        QCoreApplication::instance()->installEventFilter(attachedShortcuts);
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QObject::connect(gui, &QGuiApplication::applicationStateChanged, attachedShortcuts.data(),
                             [app](Qt::ApplicationState state) {
                                 if (state == Qt::ApplicationActive)
                                     app->Event_Activate();
                             });
        }
    }

    std::string Ask(const std::string& message, const std::string& icon, const std::string& buttons,
                    const std::string& title, bool sound) override
    {
        return ImplicitWindow<OptionDialog>::get().Ask(message, icon, buttons, title, sound);
    }

    void TellPlainly(const std::string& text) override
    {
        QMessageBox box;
        box.setText(QString::fromStdString(text));
        box.exec();
    }

    bool QuestionShowing() override { return QApplication::activeModalWidget() != nullptr; }

    void WhenNoQuestion(std::function<void()> done) override
    {
        m_waitingOnAnswers.push_back(std::move(done));
        watchModal();
    }

    bool ProgramWindowOpen() override { return quillon::ProgramWindowOpen(); }

    void DeleteDroppedItem(const FolderItem& item) override
    {
        if (App* app = App::instance())
            app->console().DeleteDroppedItem(item);
    }

    void ShredDiskTrash(const FolderItem& item) override { ShredVolumeTrash(item); }

    void ShredEveryTrash() override
    {
        if (storageAllowsShreddingTrashes())
            ImplicitWindow<ShredWindow>::get().ShredQuillon();
    }

    void ShowExtras() override { ShowExtrasWindow(); }

    void ShowAbout() override { ShowModal(ImplicitWindow<WindowAbout>::get()); }

    void ShowQuickReference(std::function<void()> closed) override
    {
        introwindow& reference = ImplicitWindow<introwindow>::get();
        // Told only while the application that asked is there.
        QObject::connect(&reference, &QObject::destroyed, applicationContext(&reference), [closed = std::move(closed)] {
            if (closed)
                closed();
        });
        ShowModeless(reference);
    }

    void CloseShredWindow() override
    {
        if (ShredWindow* window = ImplicitWindow<ShredWindow>::existing())
            window->close();
    }

    bool CloseEveryWindow() override
    {
        bool closed = true;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            try {
                window->close();
            } catch (...) {
                Failures::NoteException("closing the window \"" + window->windowTitle().toStdString() + "\"");
                closed = false;
            }
        }
        return closed;
    }

private:
    // Follows the modal window on top until none is left; the waiting
    // callbacks then run. Driven by the windows' own hiding and going, not
    // by a timer.
    void watchModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            QTimer::singleShot(0, [this] {
                if (QWidget* still = QApplication::activeModalWidget(); still && still->isVisible()) {
                    watchModal();
                    return;
                }
                for (std::function<void()>& done : std::exchange(m_waitingOnAnswers, {}))
                    if (done)
                        done();
            });
            return;
        }
        if (m_watchedModal == modal)
            return;
        m_watchedModal = modal;
        auto* watch = new ModalGone(modal, [this] {
            m_watchedModal = nullptr;
            QTimer::singleShot(0, [this] { watchModal(); });
        });
        QObject::connect(modal, &QObject::destroyed, watch, [watch] { watch->gone(); });
    }

    // Tells once when the window it watches hides or goes.
    class ModalGone : public QObject {
    public:
        ModalGone(QWidget* window, std::function<void()> tell) : QObject(window), m_tell(std::move(tell))
        {
            window->installEventFilter(this);
        }
        void gone()
        {
            if (m_tell)
                std::exchange(m_tell, {})();
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide)
                gone();
            return false;
        }

    private:
        std::function<void()> m_tell;
    };

    App* m_app = nullptr;
    std::vector<std::function<void()>> m_waitingOnAnswers;
    QPointer<QWidget> m_watchedModal;
};

} // namespace

Windows* StartWindows(std::string& whyNot)
{
    static WindowsOnScreen windows;
    if (!QCoreApplication::instance()) {
        // On a Wayland desktop the windows go through XWayland where it
        // runs: the windows are centred on the screen as they are designed
        // (a native Wayland window cannot place itself), and they are the
        // same windows on every desktop. The choice is Qt's option, not its
        // environment variable, so what the program starts (a file manager)
        // chooses its own. Qt keeps the arguments for as long as it runs.
        static std::string name = sys::ProcessName().empty() ? std::string("quillon") : sys::ProcessName();
        static char platformOption[] = "-platform";
        static char xcb[] = "xcb";
        static char* arguments[] = {name.data(), platformOption, xcb, nullptr};
        static int count = WindowsGoThroughXWayland() ? 3 : 1;
        if (count == 1)
            arguments[1] = nullptr;
        QApplication::setApplicationName(QStringLiteral("Quillon"));
        // The menus stay in the window: looking for a global menu costs a
        // connection to the session bus and a round trip on it.
        QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
        auto* application = new QApplication(count, arguments);
        application->setQuitOnLastWindowClosed(false);
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        whyNot = "another kind of application object runs in this process";
        return nullptr;
    }
    // The platform's window calls (raise, beep, show an address) and the
    // keyboard's X connection go through the toolkit's from now on.
    InstallWindowHooks();
    // From now on the toolkit's loop runs the program's.
    loop::SetDriver({[] { QCoreApplication::processEvents(); }, [] { QCoreApplication::exec(); }});
    return &windows;
}

void App::Event_Activate()
{
    if (ShredWindowFlag)
        showShredWindow();
}

void App::Event_EnableMenuItems()
{
    try {
        // Every window the user sees carries its own copy of the menu bar.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            for (const char* name : {"About"}) {
                for (QAction* action : window->findChildren<QAction*>(QLatin1String(name)))
                    action->setEnabled(true);
            }
        }
    } catch (...) {
        Failures::NoteException("enabling the menus");
        QuitNow(0);
    }
}

bool App::About()
{
    WindowAbout& about = ImplicitWindow<WindowAbout>::get();
    QObject::connect(&about, &QObject::destroyed, applicationContext(&about), [this] { menuWindowClosed(); });
    ShowModeless(about);
    return false;
}

bool App::EditPreferences()
{
    m_console->byetimer.stop();
    ShowExtrasWindow();
    menuWindowClosed();
    return false;
}

bool App::HelpQuillonHelp()
{
    m_console->byetimer.stop();
    introwindow& reference = ImplicitWindow<introwindow>::get();
    QObject::connect(&reference, &QObject::destroyed, applicationContext(&reference), [this] { menuWindowClosed(); });
    ShowModeless(reference);
    return true;
}

} // namespace quillon
