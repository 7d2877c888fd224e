// SPDX-License-Identifier: GPL-3.0-or-later
// The windows in the desktop's own colours and for assistive technology:
// under a dark palette every text and link is painted in the palette's
// colours; a question's text is the dialog's accessible description; fields
// are named by their labels; buttons that share a caption are told apart.
// With QUILLON_SCREENSHOT_DIR set (docs/), the dark windows are saved there.
#include "TestSupport.h"

#include "app/App.h"
#include "app/Console.h"
#include "auth/Authorize.h"
#include "maintenance/ExtrasWindow.h"
#include "maintenance/InformationWindows.h"
#include "ui/ImplicitWindow.h"
#include "ui/OptionDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace quillon;
using namespace quillon::test;

namespace {

// The colours the dark palette is built from. The tests compare painted pixels and palette lookups
// against lightText and lightLink. inkIn's light threshold of above 0xc0 on each channel is met by
// lightText (0xf0) but not by darkWindow (0x20).
const QColor darkWindow(0x20, 0x20, 0x20);
const QColor lightText(0xf0, 0xf0, 0xf0);
const QColor lightLink(0x8a, 0xb4, 0xf8);

// Runs the event loop for the given time, in slices of at most 10 ms, so that shown windows lay
// out and paint and queued timers fire. open() waits 100 ms and TearDown waits 20 ms for closes to
// finish.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Saves only when QUILLON_SCREENSHOT_DIR is set; otherwise it does nothing. For example, folder
// "docs" and name "about" give docs/dark-about.png. A failed save fails the test and names the
// shot.
void saveShot(QWidget& window, const char* name)
{
    if (const char* folder = std::getenv("QUILLON_SCREENSHOT_DIR")) {
        EXPECT_TRUE(window.grab().save(QString::fromUtf8(folder) + QStringLiteral("/dark-%1.png").arg(QLatin1String(name))))
            << name;
    }
}

class DesktopLookTest : public ::testing::Test {
protected:
    // One QApplication serves the whole suite and exists before any palette is set or widget is
    // made.
    static void SetUpTestSuite() { ensureApplication(); }

    // The dark palette is installed before the App is made, so every window the App builds starts
    // under it. Base 0x18 and Button 0x30 keep fields and buttons dark as well. The quit timer's
    // callback is emptied so that its timeout cannot end the test program.
    void SetUp() override
    {
        m_saved = QApplication::palette();
        QPalette dark(darkWindow);
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
            dark.setColor(role, lightText);
        dark.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
        dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
        dark.setColor(QPalette::Link, lightLink);
        QApplication::setPalette(dark);
        app = std::make_unique<App>();
        app->console().byetimer.setCallback({});
    }

    // Closes whichever of the three windows the tests may have opened, lets the closes run and
    // destroys the App. Only then does it restore the palette saved in SetUp, so the next test
    // starts from the application's own palette.
    void TearDown() override
    {
        for (QWidget* window : {static_cast<QWidget*>(ImplicitWindow<ExtrasWindow1050>::existing()),
                                static_cast<QWidget*>(ImplicitWindow<WindowAbout>::existing()),
                                static_cast<QWidget*>(ImplicitWindow<introwindow>::existing())})
            if (window)
                window->close();
        settle(20);
        app.reset();
        QApplication::setPalette(m_saved);
    }

    // ImplicitWindow hands out the single window of that type. The window is shown and given 100
    // ms so that a later grab() sees it painted with the palette.
    template <class Window>
    Window& open()
    {
        Window& window = ImplicitWindow<Window>::get();
        window.show();
        settle(100);
        return window;
    }

    // Declared first, so it is destroyed after app and m_saved. Each test gets its own temporary
    // home.
    TempHome home;
    std::unique_ptr<App> app;
    QPalette m_saved;
};

// Counts the pixels of the area that are near black (the old fixed text
// colour) and near the palette's light text colour.
struct Ink {
    int black = 0;
    int light = 0;
};
// Visits every pixel of the area, bottom and right edges included, so the area must lie inside the
// image; callers intersect it with image.rect(). A pixel with all three channels below 0x10 counts
// as black, one with all above 0xc0 counts as light, and any other pixel counts as neither.
Ink inkIn(const QImage& image, const QRect& area)
{
    Ink ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ink.black += c.red() < 0x10 && c.green() < 0x10 && c.blue() < 0x10;
            ink.light += c.red() > 0xc0 && c.green() > 0xc0 && c.blue() > 0xc0;
        }
    return ink;
}

// Ask runs the dialog modally and returns only after a button is clicked, so the checks run from
// timers while it is open.
TEST_F(DesktopLookTest, TheQuestionIsReadableAndReadOut)
{
    const std::string message = "Do you really wish to empty the trash?";
    std::string description;
    Ink ink;
    // At 300 ms the timer reads the accessible description, grabs the dialog and counts ink over
    // the message text. It then clicks button 0 so that Ask returns. If no dialog exists yet, it
    // does nothing.
    QTimer::singleShot(300, [&] {
        OptionDialog* dialog = ImplicitWindow<OptionDialog>::existing();
        if (!dialog)
            return;
        description = dialog->accessibleDescription().toStdString();
        // grab() yields device pixels while widget geometry is in logical pixels, so the text's
        // rectangle is scaled by the ratio. At ratio 2, a label at (10,20) of size 100×15 becomes
        // (20,40) of size 200×30.
        const qreal scale = dialog->devicePixelRatioF();
        const QImage image = dialog->grab().toImage();
        const QRect text = dialog->MessageText()->geometry();
        ink = inkIn(image, QRect(text.topLeft() * scale, text.size() * scale).intersected(image.rect()));
        saveShot(*dialog, "question");
        dialog->OptionButton(0)->click();
    });
    // A fallback answer at 5 s closes the dialog if it is still open, so Ask cannot block the test
    // forever.
    QTimer::singleShot(5000, [] {
        if (OptionDialog* dialog = ImplicitWindow<OptionDialog>::existing())
            dialog->OptionButton(0)->click();
    });
    ImplicitWindow<OptionDialog>::get().Ask(message, "caution", "D:Cancel|Shred|Empty", "Quillon Alert", false);
    EXPECT_EQ(description, message);
    // More than 20 light pixels shows the text was painted in the palette's colour. A single
    // near-black pixel means some text was drawn in black.
    EXPECT_GT(ink.light, 20) << "the text is not in the palette's text colour";
    EXPECT_EQ(ink.black, 0) << "black text on a dark window";
}

TEST_F(DesktopLookTest, InformationWindowsTakeThePalettesColours)
{
    introwindow& reference = open<introwindow>();
    const QImage image = reference.grab().toImage();
    // StaticText2's geometry is relative to the central widget, so it is shifted by the central
    // widget's position into window coordinates before the image is read.
    const QRect title = reference.StaticText2->geometry().translated(reference.centralWidget()->pos());
    const Ink ink = inkIn(image, title.intersected(image.rect()));
    EXPECT_GT(ink.light, 20);
    EXPECT_EQ(ink.black, 0);
    saveShot(reference, "quick-reference");

    WindowAbout& about = open<WindowAbout>();
    // Links are checked through the palette rather than pixels: each label's foreground role must
    // resolve to lightLink, and plain text must resolve to lightText.
    for (QLabel* link : {about.webtext, about.mailtext})
        EXPECT_EQ(link->palette().color(link->foregroundRole()), lightLink) << link->objectName().toStdString();
    EXPECT_EQ(about.StaticText8->palette().color(about.StaticText8->foregroundRole()), lightText);
    saveShot(about, "about");
}

// Every visible field has a name; visible buttons that share a caption have
// names that differ.
void namesTellControlsApart(QWidget& window)
{
    // Buttons are grouped by caption, then by the name a screen reader would use: the accessible
    // name, or the caption when that name is empty. For example, two "Browse" buttons with no
    // accessible names both count under "Browse"/"Browse", giving a count of 2 and a failure.
    std::map<QString, std::map<QString, int>> byCaption;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        // isVisibleTo judges visibility relative to the window, so controls of a window that is
        // itself hidden still count; only controls hidden within it are skipped.
        if (!button->isVisibleTo(&window))
            continue;
        const QString name = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
        ++byCaption[button->text()][name];
    }
    for (const auto& [caption, names] : byCaption)
        for (const auto& [name, count] : names)
            EXPECT_EQ(count, 1) << "buttons captioned \"" << caption.toStdString() << "\" share the name \""
                                << name.toStdString() << "\"";
    // A label whose buddy is a field gives that field its name. The map keeps, for each buddy
    // widget, one label that points at it.
    std::map<QWidget*, QLabel*> buddies;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->buddy())
            buddies[label->buddy()] = label;
    for (QLineEdit* field : window.findChildren<QLineEdit*>()) {
        if (!field->isVisibleTo(&window))
            continue;
        // A visible line edit passes with either its own accessible name or a buddy label.
        EXPECT_TRUE(!field->accessibleName().isEmpty() || buddies.count(field))
            << field->objectName().toStdString() << " has no name";
    }
}

TEST_F(DesktopLookTest, FieldsAndButtonsHaveNamesThatTellThemApart)
{
    // The window is opened under the ExtrasWindow1050 type and checked through its ExtrasWindow
    // base. Its shred password field must carry its own accessible name, and its text colour must
    // come from the palette.
    ExtrasWindow& extras = open<ExtrasWindow1050>();
    namesTellControlsApart(extras);
    EXPECT_FALSE(extras.ShredPassField->accessibleName().isEmpty());
    EXPECT_EQ(extras.ShredPassField->palette().color(QPalette::Text), lightText);
    saveShot(extras, "extras");

    // Authorize is built but never shown, which namesTellControlsApart handles through
    // isVisibleTo. Its two labels must be the buddies of the name and password fields.
    Authorize auth;
    namesTellControlsApart(auth);
    EXPECT_EQ(auth.StaticText2->buddy(), auth.Namefield);
    EXPECT_EQ(auth.StaticText3->buddy(), auth.PasswordField);
}

} // namespace
