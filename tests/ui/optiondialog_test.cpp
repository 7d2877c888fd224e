// SPDX-License-Identifier: GPL-3.0-or-later
// The option dialog with the real font metrics of this desktop: the button
// string, the layout rules, and answers given by key and by click
// while Ask runs modally.
#include "ui/ImplicitWindow.h"
#include "ui/OptionDialog.h"

#include "TestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using quillon::ImplicitWindow;
using quillon::OptionDialog;

namespace {

// Fixture shared by every suite below. The helpers read metrics from OptionDialog::systemFont(),
// so the expected sizes follow whatever font this desktop gives rather than fixed pixel counts.
class OptionDialogTest : public ::testing::Test {
protected:
    // Runs before each test body, so what it prepares is in place before the first widget or
    // QFontMetrics is made.
    void SetUp() override { quillon::test::ensureApplication(); }

    static int lineHeight() { return QFontMetrics(OptionDialog::systemFont()).lineSpacing(); }
    static int textWidth(const std::string& text)
    {
        return QFontMetrics(OptionDialog::systemFont()).horizontalAdvance(QString::fromStdString(text));
    }
    // A button is one line of text plus 6, but never shorter than 20. With a 15-pixel line spacing
    // that gives max(20, 21) = 21; with 13 it stays 20.
    static int buttonHeight() { return std::max(20, lineHeight() + 6); }

    // Lays a dialog out as Ask does, without showing it.
    static void layOut(OptionDialog& dialog, const std::string& message, const std::string& icon,
                       const std::string& buttons)
    {
        // Sets the fields Ask would fill and then runs the three setup steps in the same order.
        // Buttons come first because they can widen the window, and the text width is derived from
        // that width (see ManyButtonsWidenTheWindowToKeep12OnTheLeft).
        dialog.MyMessage = message;
        dialog.MyIcon = icon;
        dialog.MyButtons = buttons;
        dialog.SetupButtons();
        dialog.SetupIcon();
        dialog.SetupText();
    }
};

// ---- The button string ----

struct ButtonStringCase {
    const char* name;
    std::string buttons;
    std::vector<std::string> captions; // button 0 first: the rightmost
    int defaultButton;                 // index, or -1 for none
    int cancelButton;
};

// A leading "D:" or "C:" on a field marks the default or cancel button, in either case and in
// either order. Any other text before a colon is dropped. A leading space stops flag parsing, and
// an empty string yields the single caption "Error!". Index 0 is the first field, which sits
// rightmost.
const ButtonStringCase buttonStringCases[] = {
    {"OK", "D:OK", {"OK"}, 0, -1},
    {"CancelDelete", "D:Cancel|Delete", {"Cancel", "Delete"}, 0, -1},
    {"DefaultAndCancel", "D:C:Cancel|Erase", {"Cancel", "Erase"}, 0, 0},
    {"CancelAndDefault", "C:D:Cancel|Okay", {"Cancel", "Okay"}, 0, 0},
    {"LowerCaseFlags", "c:d:Cancel|Go", {"Cancel", "Go"}, 0, 0},
    {"YesNo", "D:Yes|C:No", {"Yes", "No"}, 0, 1},
    {"FourButtons", "D:Cancel|Shred|Delete|Force Delete", {"Cancel", "Shred", "Delete", "Force Delete"}, 0, -1},
    {"EmptyTrash", "D:Cancel|Shred|Empty", {"Cancel", "Shred", "Empty"}, 0, -1},
    {"ColonSecondIsAFlag", "A:B", {"B"}, -1, -1},
    {"OtherFlagsDropped", "X:D:Go", {"Go"}, 0, -1},
    {"SpacesKept", " D:Cancel |  Erase  ", {" D:Cancel ", "  Erase  "}, -1, -1},
    {"Ampersand", "D:Tom & Jerry", {"Tom & Jerry"}, 0, -1},
    {"ColonAlone", ":", {":"}, -1, -1},
    {"EmptyField", "D:OK|", {"OK", ""}, 0, -1},
    {"Empty", "", {"Error!"}, -1, -1},
    {"BytesKept", "D:Caf\xe9|\xff\xfe", {"Caf\xe9", "\xff\xfe"}, 0, -1},
};

// Test names show the case's name, not its bytes.
void PrintTo(const ButtonStringCase& c, std::ostream* out) { *out << c.name; }

// Both bases are needed: OptionDialogTest for SetUp and the metric helpers, and WithParamInterface
// for GetParam().
class ButtonStringTest : public OptionDialogTest,
                          public ::testing::WithParamInterface<ButtonStringCase> {};

TEST_P(ButtonStringTest, CaptionsAndFlags)
{
    const ButtonStringCase& c = GetParam();
    OptionDialog dialog;
    dialog.MyButtons = c.buttons;
    dialog.SetupButtons();

    // ASSERT rather than EXPECT, so the loop below never indexes captions past its end when the
    // count is wrong.
    ASSERT_EQ(dialog.OptionButtonCount(), int(c.captions.size()));
    for (int i = 0; i < dialog.OptionButtonCount(); ++i) {
        EXPECT_EQ(dialog.OptionButton(i)->caption(), c.captions[std::size_t(i)]) << "button " << i;
        EXPECT_EQ(dialog.OptionButton(i)->index(), i);
    }
    // A case with -1 expects no button at all in that role, so the accessor must return nullptr
    // rather than some button.
    EXPECT_EQ(dialog.defaultButton(), c.defaultButton < 0 ? nullptr : dialog.OptionButton(c.defaultButton));
    EXPECT_EQ(dialog.cancelButton(), c.cancelButton < 0 ? nullptr : dialog.OptionButton(c.cancelButton));
}

// The generator names each instance after the case's name field, keeping the raw bytes of
// BytesKept out of test names.
INSTANTIATE_TEST_SUITE_P(Strings, ButtonStringTest, ::testing::ValuesIn(buttonStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionDialogTest, AmpersandShowsAsItselfOnTheButton)
{
    OptionDialog dialog;
    dialog.MyButtons = "D:Tom & Jerry";
    dialog.SetupButtons();
    // A lone "&" would underline the next letter and vanish from the face.
    EXPECT_EQ(dialog.OptionButton(0)->text(), QStringLiteral("Tom && Jerry"));
}

// ---- Layout ----

TEST_F(OptionDialogTest, FreshWindowHasItsDesignValues)
{
    OptionDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Your Call"));
    // A dialog that has not been through the setup steps keeps the fixed geometry it was built
    // with: one 69x20 button with its bottom 10 above the window's edge.
    EXPECT_EQ(dialog.size(), QSize(304, 99));
    EXPECT_EQ(dialog.OptionButtonCount(), 1);
    EXPECT_EQ(dialog.OptionButton(0)->geometry(), QRect(224, 69, 69, 20));
    EXPECT_EQ(dialog.OptionButton(0)->caption(), "Whatever");
    EXPECT_EQ(dialog.IconCanvas()->geometry(), QRect(10, 10, 42, 42));
    EXPECT_EQ(dialog.MessageText()->geometry(), QRect(62, 13, 229, 45));
    // CustomizeWindowHint without WindowCloseButtonHint leaves the title bar with no close box, so
    // closing goes through the buttons or keys.
    EXPECT_TRUE(dialog.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(OptionDialogTest, OneOkButtonSits12FromRightAndBottom)
{
    OptionDialog dialog;
    layOut(dialog, "Done.", "Note", "D:OK");
    const QRect ok = dialog.OptionButton(0)->geometry();
    EXPECT_EQ(ok.width(), 69);
    EXPECT_EQ(ok.height(), buttonHeight());
    EXPECT_EQ(dialog.width(), 304);
    // Both gaps are 12: the right gap from the rightmost button's right edge, the bottom gap from
    // its bottom edge.
    EXPECT_EQ(dialog.width() - (ok.x() + ok.width()), 12);
    EXPECT_EQ(dialog.height() - (ok.y() + ok.height()), 12);
    // A short one-line message keeps the text 42 high.
    EXPECT_EQ(dialog.MessageText()->geometry(), QRect(62, 10, 304 - 62 - 10, 42));
    // The height stacks as 10 top margin, 42 text, 8 gap, the button and 12 bottom margin, so 10 +
    // 8 + 12 = 30 plus text plus button.
    EXPECT_EQ(dialog.height(), 42 + buttonHeight() + 30);
    EXPECT_EQ(dialog.MessageText()->y() + dialog.MessageText()->height() + 8, ok.y());
}

TEST_F(OptionDialogTest, ButtonsRightToLeftWith12Between)
{
    OptionDialog dialog;
    layOut(dialog, "Shred or empty?", "Stop", "D:Cancel|Shred|Empty");
    for (int i = 0; i < dialog.OptionButtonCount(); ++i) {
        const QRect r = dialog.OptionButton(i)->geometry();
        // Each button is its caption width plus 24, but at least 69 wide. A 40-pixel caption gives
        // max(69, 64) = 69; a 60-pixel one gives 84.
        EXPECT_EQ(r.width(), std::max(69, textWidth(dialog.OptionButton(i)->caption()) + 24)) << i;
        EXPECT_EQ(dialog.height() - (r.y() + r.height()), 12) << i;
        // Button 0 measures its gap from the window's right edge; every other button measures from
        // the left edge of the button to its right.
        const int rightNeighbour = i == 0 ? dialog.width() : dialog.OptionButton(i - 1)->x();
        EXPECT_EQ(rightNeighbour - (r.x() + r.width()), 12) << i;
    }
}

TEST_F(OptionDialogTest, ManyButtonsWidenTheWindowToKeep12OnTheLeft)
{
    OptionDialog dialog;
    const std::vector<std::string> captions = {"Cancel", "Erase Disk", "Wipe Free Space", "Shred Trash",
                                               "Empty Trash"};
    // x walks leftward from the right edge, subtracting each button's width and its 12 gap, and
    // ends where the leftmost button's left edge would fall without widening. If it ends at -30,
    // the window must grow by 30 + 12 = 42 to 346.
    int x = 304;
    for (const std::string& caption : captions)
        x -= std::max(69, textWidth(caption) + 24) + 12;
    // Guards the premise: with a font narrow enough to leave 12 on the left, nothing here would
    // test widening.
    ASSERT_LT(x, 12) << "these buttons fit this font without widening";

    layOut(dialog, "What shall be done with the disk?", "Caution",
           "D:Cancel|Erase Disk|Wipe Free Space|Shred Trash|Empty Trash");
    EXPECT_EQ(dialog.width(), 304 + std::abs(x) + 12);
    const QRect leftmost = dialog.OptionButton(4)->geometry();
    if (x < 0) {
        EXPECT_EQ(leftmost.x(), 12);
    }
    const QRect rightmost = dialog.OptionButton(0)->geometry();
    EXPECT_EQ(dialog.width() - (rightmost.x() + rightmost.width()), 12);
    // The text is laid out across the wider window.
    EXPECT_EQ(dialog.MessageText()->width(), dialog.width() - 62 - 10);
}

TEST_F(OptionDialogTest, EachLineEndAddsALine)
{
    struct Case {
        std::string message;
        int lineEnds;
    };
    // "\r", "\n" and the pair "\r\n" each count as one line end. The third message therefore has
    // two, not three.
    const Case cases[] = {
        {"First line\rSecond line\rThird line", 2},
        {"One\rTwo\rThree\rFour", 3},
        {"One\r\nTwo\nThree", 2},
    };
    for (const Case& c : cases) {
        OptionDialog dialog;
        layOut(dialog, c.message, "Stop", "D:OK");
        const int textW = 304 - 62 - 10;
        // Expected lines are the wrapped width plus one per line end. With textW = 232, a message
        // 500 pixels wide and 2 line ends gives ceil(500/232) + 2 = 5 lines. At a 15-pixel line
        // spacing that is 75, which beats the 42 minimum.
        const int lines = int(std::ceil(double(textWidth(c.message)) / textW)) + c.lineEnds;
        const int expected = std::max(42, lineHeight() * lines);
        EXPECT_EQ(dialog.MessageText()->height(), expected) << c.lineEnds;
        EXPECT_EQ(dialog.height(), expected + buttonHeight() + 30);
        EXPECT_EQ(dialog.height() - dialog.OptionButton(0)->y() - dialog.OptionButton(0)->height(), 12);
    }
}

TEST_F(OptionDialogTest, LongMessageGrowsTheText)
{
    OptionDialog dialog;
    std::string message;
    for (int i = 0; i < 40; ++i)
        message += "word ";
    layOut(dialog, message, "Stop", "D:OK");
    const int lines = int(std::ceil(double(textWidth(message)) / (304 - 62 - 10)));
    // Makes sure the message needs more than the 42-pixel minimum, so the growth is actually
    // observed. The next check is GE, because wrapping at word boundaries can take more lines than
    // the plain width quotient.
    ASSERT_GT(lines * lineHeight(), 42);
    EXPECT_GE(dialog.MessageText()->height(), lines * lineHeight());
}

TEST_F(OptionDialogTest, NoIconStartsTheTextAt10)
{
    OptionDialog dialog;
    layOut(dialog, "Plain.", "", "D:OK");
    EXPECT_TRUE(dialog.IconCanvas()->isHidden());
    // With the icon hidden, the text takes the icon's place at x 10 and keeps 10 on each side: 304
    // - 20.
    EXPECT_EQ(dialog.MessageText()->geometry(), QRect(10, 10, 304 - 20, 42));
}

TEST_F(OptionDialogTest, EmptyButtonStringKeepsTheDesignButton)
{
    OptionDialog dialog;
    layOut(dialog, "Something went wrong.", "Stop", "");
    const QRect r = dialog.OptionButton(0)->geometry();
    // An empty button string leaves the design button's size and position alone, even though its
    // caption becomes "Error!".
    EXPECT_EQ(r.size(), QSize(69, 20));
    EXPECT_EQ(r.x(), 224);
    EXPECT_EQ(dialog.width(), 304);
    // Still anchored to the bottom edge as in the design (10 below it).
    EXPECT_EQ(dialog.height() - (r.y() + r.height()), 10);
}

struct IconCase {
    std::string name;
    bool shown;
    std::string kept; // MyIcon after SetupIcon
};

TEST_F(OptionDialogTest, IconNames)
{
    // Note, Stop and Caution are accepted in any case and kept as given. Any other non-empty name
    // is rewritten to "NoGot" but still shown. Only the empty name hides the canvas.
    const IconCase cases[] = {
        {"Note", true, "Note"},       {"note", true, "note"},     {"Stop", true, "Stop"},
        {"stop", true, "stop"},       {"CAUTION", true, "CAUTION"}, {"caution", true, "caution"},
        {"128", true, "NoGot"},       {"128abc", true, "NoGot"},  {"Warning", true, "NoGot"},
        {"", false, ""},
    };
    for (const IconCase& c : cases) {
        OptionDialog dialog;
        layOut(dialog, "Message", c.name, "D:OK");
        EXPECT_EQ(!dialog.IconCanvas()->isHidden(), c.shown) << c.name;
        EXPECT_EQ(dialog.MyIcon, c.kept) << c.name;
        // The canvas keeps its 42x42 frame at 10,10 even when hidden; only the text's x depends on
        // whether it shows.
        EXPECT_EQ(dialog.IconCanvas()->geometry(), QRect(10, 10, 42, 42)) << c.name;
        EXPECT_EQ(dialog.MessageText()->x(), c.shown ? 62 : 10) << c.name;
    }
}

// Pixels of the image that differ from its top-left corner.
int drawnPixels(const QImage& image)
{
    // The top-left pixel stands in for the background, so the count means something only where
    // that corner is left undrawn.
    const QRgb background = image.pixel(0, 0);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != background;
    return count;
}

TEST_F(OptionDialogTest, CanvasDrawsTheIconOrTheNoIconText)
{
    for (const char* name : {"Note", "Stop", "Caution", "128"}) {
        OptionDialog dialog;
        layOut(dialog, "Message", name, "D:OK");
        // Starts from plain white, so every pixel the render changes counts. More than 40 changed
        // pixels means something was drawn, even for "128", which shows the fallback rather than
        // an icon.
        QImage canvas(42, 42, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        dialog.IconCanvas()->render(&canvas);
        EXPECT_GT(drawnPixels(canvas), 40) << name;
    }
}

// ---- Answers ----

// Runs Ask on the shared instance and lets act() answer it from inside the
// modal loop. A dialog still open after five seconds is closed with its
// first button and the test fails.
std::string askAndAnswer(const std::string& buttons, std::function<void(OptionDialog&)> act,
                         const std::string& message = "Do you really wish to go on?", bool sound = false)
{
    // Set only by the watchdog, so a dialog closed by the watchdog is reported as a failure even
    // though Ask still returns.
    bool timedOut = false;
    // A zero-delay single shot posted before Ask runs can only fire once Ask's modal loop
    // processes events, so act sees the dialog already shown.
    QTimer::singleShot(0, [act] {
        if (OptionDialog* dialog = ImplicitWindow<OptionDialog>::existing())
            act(*dialog);
    });
    // Lives on this function's stack, so it is stopped and destroyed on return and cannot fire
    // into a later test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&timedOut] {
        if (OptionDialog* dialog = ImplicitWindow<OptionDialog>::existing()) {
            timedOut = true;
            // Clicking button 0 ends the modal loop, so Ask returns and the test can report the
            // hang instead of blocking forever.
            dialog->OptionButton(0)->click();
        }
    });
    watchdog.start(5000);
    const std::string answer =
        ImplicitWindow<OptionDialog>::get().Ask(message, "Stop", buttons, "Quillon Alert", sound);
    EXPECT_FALSE(timedOut) << "the dialog did not close for " << buttons;
    return answer;
}

// The key goes where a real key press goes: to the widget with the focus.
void pressKey(OptionDialog& dialog, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Falls back to the dialog itself when nothing has focus, so the event still reaches the
    // dialog's own key handling.
    QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    // Sent synchronously, so the key has been handled by the time sendEvent returns and the caller
    // can check isVisible right away.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

void clickButton(OptionDialog& dialog, int index)
{
    QPushButton* button = dialog.OptionButton(index);
    // The press and release land in the button's centre, in widget coordinates. QPushButton emits
    // clicked only on a release inside itself, so both events are needed.
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

struct AnswerCase {
    const char* name;
    std::string buttons;
    int key;                         // 0: no key
    // Keypad Enter carries KeypadModifier, as a real keypad key would.
    Qt::KeyboardModifiers modifiers;
    int clickAfter;                  // button clicked after the key, -1: none
    std::string expected;
};

// Ctrl+Period acts like Escape. A key whose button is absent leaves the dialog open, and the click
// that follows supplies the answer. With no buttons given, Return does not press "Error!", so
// ErrorButton clicks it.
const AnswerCase answerCases[] = {
    {"ReturnPressesOK", "D:OK", Qt::Key_Return, Qt::NoModifier, -1, "OK"},
    {"EnterPressesDefault", "D:Cancel|Delete", Qt::Key_Enter, Qt::KeypadModifier, -1, "Cancel"},
    {"ReturnPressesDefaultCancel", "C:D:Cancel|Okay", Qt::Key_Return, Qt::NoModifier, -1, "Cancel"},
    {"EscapePressesCancel", "C:D:Cancel|Okay", Qt::Key_Escape, Qt::NoModifier, -1, "Cancel"},
    {"EscapePressesNo", "D:Yes|C:No", Qt::Key_Escape, Qt::NoModifier, -1, "No"},
    {"CtrlPeriodPressesNo", "D:Yes|C:No", Qt::Key_Period, Qt::ControlModifier, -1, "No"},
    {"ReturnPressesYes", "D:Yes|C:No", Qt::Key_Return, Qt::NoModifier, -1, "Yes"},
    {"ClickOkay", "C:D:Cancel|Okay", 0, Qt::NoModifier, 1, "Okay"},
    {"ClickEmpty", "D:Cancel|Shred|Empty", 0, Qt::NoModifier, 2, "Empty"},
    {"EscapeWithoutCancelDoesNothing", "D:Cancel|Shred|Empty", Qt::Key_Escape, Qt::NoModifier, 1, "Shred"},
    {"CtrlPeriodWithoutCancelDoesNothing", "D:OK|Other", Qt::Key_Period, Qt::ControlModifier, 1, "Other"},
    {"ReturnWithoutDefaultDoesNothing", "Left|Right", Qt::Key_Return, Qt::NoModifier, 1, "Right"},
    {"ErrorButton", "", Qt::Key_Return, Qt::NoModifier, 0, "Error!"},
    {"CaptionWithoutItsFlags", "A:B", 0, Qt::NoModifier, 0, "B"},
    // Callers compare the answer with the bytes they passed.
    {"CaptionBytesReturned", "D:Caf\xe9|Go", Qt::Key_Return, Qt::NoModifier, -1, "Caf\xe9"},
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class AnswerTest : public OptionDialogTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, ReturnsTheCaptionPressed)
{
    const AnswerCase& c = GetParam();
    bool stillOpenAfterKey = true;
    const std::string answer = askAndAnswer(c.buttons, [&c, &stillOpenAfterKey](OptionDialog& dialog) {
        if (c.key != 0)
            pressKey(dialog, c.key, c.modifiers);
        // Recorded before any click, so it tells whether the key alone closed the dialog.
        stillOpenAfterKey = dialog.isVisible();
        // Clicks only while the dialog is still open; once the key has answered, the click would
        // reach a closed dialog.
        if (c.clickAfter >= 0 && dialog.isVisible())
            clickButton(dialog, c.clickAfter);
    });
    EXPECT_EQ(answer, c.expected);
    // Only cases that follow up with a click need the key to have left the dialog open. For the
    // others, a closing key is the expected outcome.
    if (c.clickAfter >= 0) {
        EXPECT_TRUE(stillOpenAfterKey) << "the key closed the dialog by itself";
    }
}

INSTANTIATE_TEST_SUITE_P(Presses, AnswerTest, ::testing::ValuesIn(answerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Return presses the default button even when another button has the focus.
TEST_F(OptionDialogTest, ReturnPressesTheDefaultWhateverHasTheFocus)
{
    const std::string answer = askAndAnswer("D:Cancel|Delete", [](OptionDialog& dialog) {
        // Moves focus off the default button. Return must still answer Cancel rather than activate
        // the focused Delete.
        dialog.OptionButton(1)->setFocus();
        ASSERT_EQ(dialog.focusWidget(), dialog.OptionButton(1));
        pressKey(dialog, Qt::Key_Return);
        // If Return left the dialog open, clicking Delete returns "Delete", and the expectation
        // below fails with a clear value.
        if (dialog.isVisible())
            clickButton(dialog, 1);
    });
    EXPECT_EQ(answer, "Cancel");
}

TEST_F(OptionDialogTest, CloseRequestWithoutCancelIsRefused)
{
    bool refused = false;
    const std::string answer = askAndAnswer("D:Cancel|Delete", [&refused](OptionDialog& dialog) {
        // A close request is ignored when no cancel button exists, so the dialog stays visible and
        // a click must answer it.
        dialog.close();
        refused = dialog.isVisible();
        clickButton(dialog, 1);
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ(answer, "Delete");
}

TEST_F(OptionDialogTest, EachAskGetsAFreshWindow)
{
    // A QPointer becomes null when its object is deleted, which shows whether Ask destroyed the
    // window before returning.
    QPointer<OptionDialog> first;
    EXPECT_EQ(askAndAnswer("D:Cancel|Shred|Empty", [&first](OptionDialog& dialog) {
                  first = &dialog;
                  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quillon Alert"));
                  EXPECT_TRUE(dialog.isModal());
                  clickButton(dialog, 1);
              }),
              "Shred");
    EXPECT_TRUE(first.isNull()) << "the dialog outlived its question";
    // After Ask the shared slot is empty again, so the next get() builds a new window with a
    // single OK button.
    EXPECT_EQ(ImplicitWindow<OptionDialog>::existing(), nullptr);

    int buttonsSeen = 0;
    EXPECT_EQ(askAndAnswer("D:OK", [&buttonsSeen](OptionDialog& dialog) {
                  buttonsSeen = dialog.OptionButtonCount();
                  pressKey(dialog, Qt::Key_Return);
              }),
              "OK");
    EXPECT_EQ(buttonsSeen, 1);
}

TEST_F(OptionDialogTest, AQuestionAskedWhileOneWaitsGetsItsOwnWindow)
{
    std::string inner;
    const std::string outer = askAndAnswer("D:Cancel|Delete", [&inner](OptionDialog& waiting) {
        QPointer<OptionDialog> first = &waiting;
        // Posted now, this timer fires inside the nested Ask's loop. It presses Return on any
        // visible OptionDialog other than the one existing() returns. The expectations hold only
        // if that is the inner window, leaving the waiting one open.
        QTimer::singleShot(0, [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<OptionDialog*>(window);
                if (dialog && dialog != ImplicitWindow<OptionDialog>::existing() && dialog->isVisible())
                    pressKey(*dialog, Qt::Key_Return);
            }
        });
        // A second Ask nested inside the first one's modal loop; it must return before the outer
        // dialog can be answered.
        inner = ImplicitWindow<OptionDialog>::get().Ask("Again?", "note", "D:OK", "Quillon Alert", false);
        ASSERT_FALSE(first.isNull());
        EXPECT_TRUE(first->isVisible()) << "the waiting question closed";
        // Button 1 is Delete, which proves the outer question still answers after the inner one
        // closed.
        clickButton(*first, 1);
    });
    EXPECT_EQ(inner, "OK");
    EXPECT_EQ(outer, "Delete");
}

// ---- Long paths ----

// The path of an item nested deep enough to be about 4,000 bytes long; with
// spaces, every name in it has some.
std::string deepPath(bool spaces)
{
    // Appends numbered folder names with 30 x's each until the path reaches 4,000 bytes, then adds
    // a file name with a space. The result is a little over 4,000 bytes.
    std::string path = "/home/quillon";
    for (int depth = 0; path.size() < 4000; ++depth)
        path += "/" + std::string(spaces ? "folder with spaces no " : "folder-without-spaces-no-") +
                std::to_string(depth) + std::string(30, 'x');
    return path + "/last item.txt";
}

struct LongPathCase {
    const char* name;
    std::string path;
    bool shownWhole;
};

void PrintTo(const LongPathCase& c, std::ostream* out) { *out << c.name; }

class LongPathTest : public OptionDialogTest, public ::testing::WithParamInterface<LongPathCase> {};

// "Force Delete PATH ?" on an 800x600 screen (an offscreen one, in a copy
// of this test that runs there): the window and its buttons are on
// the screen, the question shows the path's start and end, and its tooltip
// the whole question. A long file name is still shown whole.
TEST_P(LongPathTest, QuestionFitsTheScreenWithItsButtonsAndTheWholePathInTheTooltip)
{
    // The threadsafe style re-runs the test binary for the child. The child therefore starts a new
    // application under the environment set below, with the 800x600 offscreen screen, instead of
    // inheriting this process's one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LongPathCase& c = GetParam();
    const std::string question = "Force Delete " + c.path + " ?";
    // Saved so the parent's platform and display can be put back after the child has run.
    const std::string platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    quillon::test::TempDir folder;
    quillon::test::writeFile(folder / "screen.json",
                             R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 800, "height": 600}]})");
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + (folder / "screen.json")).c_str(), 1);
    ::unsetenv("DISPLAY");

    // The copy's own expectations are not reported here: it tells what it
    // found wrong on its error output, which a failure shows.
    EXPECT_EXIT(
        {
            std::vector<std::string> wrong;
            const auto check = [&wrong](bool holds, const std::string& what) {
                // Collects failures instead of using gtest expectations, because the child's
                // results are not reported here. The lines printed to stderr are what a failure
                // shows.
                if (!holds)
                    wrong.push_back(what);
            };
            const std::string answer = askAndAnswer(
                "D:Yes|C:No",
                [&](OptionDialog& dialog) {
                    // The available geometry of the screen the dialog is on is the area the window
                    // and buttons must fit.
                    const QRect screen = dialog.screen()->availableGeometry();
                    check(screen.size() == QSize(800, 600), "the screen is not 800x600 but " + std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
                    // frameGeometry includes the window frame, so the title bar has to be on
                    // screen too.
                    check(screen.contains(dialog.frameGeometry()),
                          "the window is off the screen, " + std::to_string(dialog.height()) + " tall");
                    for (int i = 0; i < dialog.OptionButtonCount(); ++i) {
                        const QPushButton* button = dialog.OptionButton(i);
                        // Each button must lie on the screen and also inside the dialog's own
                        // rectangle, so it cannot be hidden by the window's edge.
                        check(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())) &&
                                  dialog.rect().contains(button->geometry()),
                              "button " + std::to_string(i) + " is off the screen");
                    }
                    const QString shown = dialog.MessageText()->text();
                    const QString whole = QString::fromStdString(question);
                    // Shortening must keep the question's first 40 characters and its last 20,
                    // dropping text only from the middle.
                    check(shown.startsWith(whole.left(40)) && shown.endsWith(whole.right(20)),
                          "the question does not show the path's start and end: " + shown.toStdString());
                    const QString tip = dialog.MessageText()->toolTip();
                    if (c.shownWhole) {
                        check(shown == whole, "the question is not shown whole: " + shown.toStdString());
                        check(tip.isEmpty(), "a tooltip repeats the question");
                    } else {
                        check(shown != whole, "nothing of the question was left out");
                        // The tooltip is HTML. The zero-width spaces and no-break spaces are
                        // stripped or replaced, so the text compares with the question as passed.
                        QString tipText = QTextDocumentFragment::fromHtml(tip).toPlainText();
                        tipText.remove(QChar(u'\u200B')).replace(QChar::Nbsp, QLatin1Char(' '));
                        check(tipText == whole, "the tooltip is not the whole question: " + tipText.toStdString());
                    }
                    // Holds in both branches: assistive tools get the whole question even when the
                    // visible text is shortened.
                    check(dialog.MessageText()->accessibleName() == whole, "the accessible name is not the question");
                    // Escape presses the "C:No" button, so the answer checked after Ask must be
                    // "No".
                    pressKey(dialog, Qt::Key_Escape);
                },
                question);
            check(answer == "No", "Escape answered " + answer);
            for (const std::string& what : wrong)
                std::fprintf(stderr, "%s\n", what.c_str());
            std::exit(wrong.empty() && !::testing::Test::HasFailure() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // DISPLAY was unset before the child ran; it is set back only if it had a value. Otherwise it
    // stays unset as it was.
    if (platform.empty())
        ::unsetenv("QT_QPA_PLATFORM");
    else
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    if (!display.empty())
        ::setenv("DISPLAY", display.c_str(), 1);
}

// The case values, deepPath's results included, are built when the suite is registered, before any
// test runs.
INSTANTIATE_TEST_SUITE_P(
    Paths, LongPathTest,
    ::testing::Values(LongPathCase{"FourThousandBytes", deepPath(false), false},
                      LongPathCase{"FourThousandBytesWithSpaces", deepPath(true), false},
                      LongPathCase{"LongFileName", "/home/quillon/" + std::string(255, 'n'), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture of the empty-trash question, saved beside the program for a
// look by eye.
TEST_F(OptionDialogTest, Screenshot)
{
    QImage shot;
    QRect iconFrame;
    const std::string answer = askAndAnswer(
        "D:Cancel|Shred|Empty",
        [&shot, &iconFrame](OptionDialog& dialog) {
            // Grabbed from inside the modal loop, while the dialog is shown and laid out as Ask
            // left it.
            shot = dialog.grab().toImage();
            iconFrame = dialog.IconCanvas()->geometry();
            // Return presses the default, Cancel, which ends Ask with the answer checked below.
            pressKey(dialog, Qt::Key_Return);
        },
        "Do you really wish to empty the trash?", true);
    EXPECT_EQ(answer, "Cancel");
    ASSERT_FALSE(shot.isNull());
    // Counts drawn pixels only within the icon's frame, with that crop's top-left pixel as the
    // background.
    EXPECT_GT(drawnPixels(shot.copy(iconFrame)), 40) << "no icon";
    // Written to the directory holding the path in QUILLON_BINARY, replacing any earlier picture
    // of the same name.
    const std::filesystem::path file = std::filesystem::path(QUILLON_BINARY).parent_path() / "optiondialog.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(file.string())));
}

} // namespace
