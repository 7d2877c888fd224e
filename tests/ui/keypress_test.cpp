// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard poller against a real X server: keys are held through XTEST
// on a connection of the test's own, which keeps them down until released.
#include "platform/Keyboard.h"
#include "ui/keypress.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's macros collide with GoogleTest's names.
#undef None
#undef Bool
#undef Status
#undef KeyPress

using quillon::keypress;
using quillon::test::XServer;

namespace {

// DISPLAY set to the given value (or unset) for the object's life.
class DisplayVariable {
public:
    // The optional tells an unset DISPLAY apart from an empty one, so a test can ask for either;
    // NoDisplayMeansNoKey tries both.
    explicit DisplayVariable(const std::optional<std::string>& value)
    {
        // The old value is copied into a string now, since the pointer getenv returns may not
        // outlast the setenv or unsetenv below.
        if (const char* old = std::getenv("DISPLAY"))
            m_old = old;
        if (value)
            ::setenv("DISPLAY", value->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    // Restores what was there before: set again even when it was empty, unset when it was unset.
    // Nested objects, as in ServerGoneBetweenCallsMeansNoKey, undo in reverse order and so end at
    // the test's own value.
    ~DisplayVariable()
    {
        if (m_old)
            ::setenv("DISPLAY", m_old->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }

private:
    // Empty when DISPLAY was not set at all.
    std::optional<std::string> m_old;
};

// Keys pressed through XTEST, released when the object ends.
class HeldKeys {
public:
    // The connection may fail to open, leaving m_display null; callers check connected() before
    // holding keys.
    explicit HeldKeys(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}
    // Keys go up in the reverse of the order they went down. XSync waits until the server has
    // handled the releases before the connection closes.
    ~HeldKeys()
    {
        if (!m_display)
            return;
        for (auto it = m_down.rbegin(); it != m_down.rend(); ++it)
            XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }
    bool connected() const { return m_display != nullptr; }
    // The keysym is looked up in this server's keymap; code 0 means no key gives it, and the
    // ASSERT then leaves hold without pressing anything. XSync makes sure the press has reached
    // the server before the caller polls, and the code is recorded so the destructor can release
    // it.
    void hold(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        ASSERT_NE(code, 0) << "no key for keysym " << sym;
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XSync(m_display, False);
        m_down.push_back(code);
    }
    // Presses and releases the key (Caps Lock stays locked after it).
    void tap(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        ASSERT_NE(code, 0);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
    std::vector<KeyCode> m_down;
};

// The aggregate order sets the flags: {true, true} sets command and shift only, and five values
// are needed to reach numPad.
struct Flags {
    bool command = false, shift = false, option = false, control = false, numPad = false;
};

// One row: the keysyms held, in order, and every field a poll should then report. A virtualKeyCode
// of -1 means no key was found, as with no key or with modifiers alone.
struct HeldCase {
    const char* name;
    std::vector<KeySym> held;
    int virtualKeyCode;
    int asciiKeyCode;
    std::string keyPress;
    std::string charKeyCode;
    Flags flags;
};

// When several keys are held, one key is chosen. With e (14) and a (0) held, a wins with code 0;
// with F1 (122) and z (6) held, z wins. Control is reported as "cmd", Shift as "sht", Alt as "opt"
// and Super as "ctr".
const HeldCase heldCases[] = {
    {"NoKey", {}, -1, 0, "", "", {}},
    {"LetterE", {XK_e}, 14, 'e', "e", "e", {}},
    {"CtrlShiftA", {XK_Control_L, XK_Shift_L, XK_a}, 0, 'a', "a", "cmd sht a", {true, true}},
    {"Return", {XK_Return}, 36, 13, "\r", "<return>", {}},
    {"Tab", {XK_Tab}, 48, 9, "\t", "<tab>", {}},
    {"BackSpace", {XK_BackSpace}, 51, 8, "\b", "<delete>", {}},
    {"Escape", {XK_Escape}, 53, 27, "\x1b", "<escape>", {}},
    {"Space", {XK_space}, 49, 32, " ", "<space>", {}},
    {"Digit5", {XK_5}, 23, '5', "5", "5", {}},
    {"LowerCodeWins", {XK_e, XK_a}, 0, 'a', "a", "a", {}},
    {"LowerRangeWins", {XK_F1, XK_z}, 6, 'z', "z", "z", {}},
    {"KeypadEnter", {XK_KP_Enter}, 76, 3, "\x03", "num <enter>", {false, false, false, false, true}},
    {"KeypadDigit", {XK_KP_1}, 83, '1', "1", "num 1", {false, false, false, false, true}},
    // No character for a function or arrow key: its text is the NUL character.
    {"F1", {XK_F1}, 122, 0, std::string(1, '\0'), std::string("num \0", 5), {false, false, false, false, true}},
    {"UpArrow", {XK_Up}, 126, 0, std::string(1, '\0'), std::string("num \0", 5), {false, false, false, false, true}},
    {"RightShiftIsAKey", {XK_Shift_R}, 60, 0, std::string(1, '\0'), std::string("sht \0", 5), {false, true}},
    {"AltAlone", {XK_Alt_L}, -1, 0, "", "opt ", {false, false, true}},
    {"SuperAlone", {XK_Super_L}, -1, 0, "", "ctr ", {false, false, false, true}},
    {"AllModifiers", {XK_Control_L, XK_Shift_L, XK_Alt_L, XK_Super_L, XK_Tab}, 48, 9, "\t", "cmd sht opt ctr <tab>",
     {true, true, true, true}},
};

// Test names show the case's name, not its bytes.
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

// All the parameterised cases and EachKeyUnderItsMacCode share one X server, started once for the
// suite.
class HeldKeysTest : public ::testing::TestWithParam<HeldCase> {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<XServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    static inline std::unique_ptr<XServer> s_server;
};

// DISPLAY is pointed at the shared server and the keys are down before the keypress is made, so
// poll takes its snapshot with all of them held.
TEST_P(HeldKeysTest, SnapshotNamesTheCombination)
{
    ASSERT_TRUE(s_server->running());
    const HeldCase& c = GetParam();
    DisplayVariable display(s_server->display());
    HeldKeys keys(s_server->display());
    ASSERT_TRUE(keys.connected());
    for (KeySym sym : c.held)
        keys.hold(sym);

    keypress k;
    k.poll();
    EXPECT_EQ(k.VirtualKeyCode, c.virtualKeyCode);
    EXPECT_EQ(k.AsciiKeyCode, c.asciiKeyCode);
    EXPECT_EQ(k.KeyPress, c.keyPress);
    EXPECT_EQ(k.CharKeyCode, c.charKeyCode);
    EXPECT_EQ(k.CommandKey, c.flags.command);
    EXPECT_EQ(k.ShiftKey, c.flags.shift);
    EXPECT_EQ(k.OptionKey, c.flags.option);
    EXPECT_EQ(k.ControlKey, c.flags.control);
    EXPECT_EQ(k.NumPad, c.flags.numPad);
    // No case here taps Caps Lock, and the lock test runs on a server of its own, so the shared
    // server is never locked.
    EXPECT_FALSE(k.CapsLock);
}

// Names each case by its name field, e.g. .../LetterE, since the raw bytes would make poor test
// names.
INSTANTIATE_TEST_SUITE_P(Keys, HeldKeysTest, ::testing::ValuesIn(heldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every key of the Mac keyboard that this one has, held alone, is found
// under its Mac code.
TEST_F(HeldKeysTest, EachKeyUnderItsMacCode)
{
    ASSERT_TRUE(s_server->running());
    const std::pair<int, KeySym> keys[] = {
        {0, XK_a}, {1, XK_s}, {2, XK_d}, {3, XK_f}, {4, XK_h}, {5, XK_g}, {6, XK_z}, {7, XK_x},
        {8, XK_c}, {9, XK_v}, {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r},
        {16, XK_y}, {17, XK_t}, {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6},
        {23, XK_5}, {24, XK_equal}, {25, XK_9}, {26, XK_7}, {27, XK_minus}, {28, XK_8},
        {29, XK_0}, {30, XK_bracketright}, {31, XK_o}, {32, XK_u}, {33, XK_bracketleft},
        {34, XK_i}, {35, XK_p}, {36, XK_Return}, {37, XK_l}, {38, XK_j}, {39, XK_apostrophe},
        {40, XK_k}, {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma}, {44, XK_slash},
        {45, XK_n}, {46, XK_m}, {47, XK_period}, {48, XK_Tab}, {49, XK_space}, {50, XK_grave},
        {51, XK_BackSpace}, {53, XK_Escape}, {54, XK_Control_R}, {60, XK_Shift_R},
        {65, XK_KP_Delete}, {67, XK_KP_Multiply}, {69, XK_KP_Add}, {75, XK_KP_Divide},
        {76, XK_KP_Enter}, {78, XK_KP_Subtract}, {82, XK_KP_0}, {83, XK_KP_1}, {84, XK_KP_2},
        {85, XK_KP_3}, {86, XK_KP_4}, {87, XK_KP_5}, {88, XK_KP_6}, {89, XK_KP_7}, {91, XK_KP_8},
        {92, XK_KP_9}, {96, XK_F5}, {97, XK_F6}, {98, XK_F7}, {99, XK_F3}, {100, XK_F8},
        {101, XK_F9}, {103, XK_F11}, {109, XK_F10}, {111, XK_F12}, {114, XK_Insert},
        {115, XK_Home}, {116, XK_Prior}, {117, XK_Delete}, {118, XK_F4}, {119, XK_End},
        {120, XK_F2}, {121, XK_Next}, {122, XK_F1}, {123, XK_Left}, {124, XK_Right},
        {125, XK_Down}, {126, XK_Up},
    };
    DisplayVariable display(s_server->display());
    for (const auto& [macCode, sym] : keys) {
        // A fresh HeldKeys on each turn releases the previous key when it goes, so exactly one key
        // is down at every poll; with two down, the lower code would win.
        HeldKeys held(s_server->display());
        held.hold(sym);
        keypress k;
        k.poll();
        EXPECT_EQ(k.VirtualKeyCode, macCode) << XKeysymToString(sym);
    }
}

TEST(KeypressTest, CapsLockLockedOnWithNoOtherKey)
{
    // A server of its own keeps the locked state out of the shared server that the other cases
    // use.
    XServer server;
    ASSERT_TRUE(server.running());
    DisplayVariable display(server.display());
    HeldKeys keys(server.display());
    keys.tap(XK_Caps_Lock);

    keypress k;
    k.poll();
    EXPECT_TRUE(k.CapsLock);
    // With only the lock on, the text is the "clk " prefix alone and no key code is found.
    EXPECT_EQ(k.CharKeyCode, "clk ");
    EXPECT_EQ(k.VirtualKeyCode, -1);

    keys.tap(XK_Caps_Lock);
    keypress after;
    after.poll();
    EXPECT_FALSE(after.CapsLock);
    // Unlocked again, nothing is left to report.
    EXPECT_EQ(after.CharKeyCode, "");
}

// With no X server to ask, nothing is held, whatever DISPLAY says.
TEST(KeypressTest, NoDisplayMeansNoKey)
{
    // Unset, empty, and named but not served: each of them must give the empty result and not
    // fail.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{":4093"}}) {
        DisplayVariable display(value);
        keypress k;
        k.poll();
        EXPECT_EQ(k.VirtualKeyCode, -1) << value.value_or("(unset)");
        EXPECT_EQ(k.KeyPress, "");
        EXPECT_EQ(k.CharKeyCode, "");
        EXPECT_FALSE(k.CommandKey || k.ShiftKey || k.OptionKey || k.ControlKey || k.CapsLock || k.NumPad);
    }
}

// The connection kept between calls must not take the program down when its
// server has gone away (Xlib ends the process on a failed round trip).
TEST(KeyboardTest, ServerGoneBetweenCallsMeansNoKey)
{
    // Held through a pointer so the server can be stopped partway through the test.
    auto first = std::make_unique<XServer>();
    ASSERT_TRUE(first->running());
    const std::string firstDisplay = first->display();
    DisplayVariable display(firstDisplay);
    // The first call makes the keyboard open the connection that it keeps between calls.
    EXPECT_FALSE(quillon::keyboard::AsyncShiftKey());
    first.reset();
    // The server is gone now, so these calls go through the dead connection and must answer
    // "nothing held" without ending the process.
    EXPECT_FALSE(quillon::keyboard::AsyncShiftKey());
    // 14 is the Mac code of the E key, as in the table above.
    EXPECT_FALSE(quillon::keyboard::AsyncKeyDown(14));
    EXPECT_EQ(quillon::keyboard::KeyCodeToAscii(14), 0);

    // A new server, perhaps under the same number, is found afresh.
    XServer second;
    ASSERT_TRUE(second.running());
    // The second DisplayVariable nests inside the first; the keyboard must drop the dead
    // connection and reach this server.
    DisplayVariable secondDisplay(second.display());
    HeldKeys keys(second.display());
    keys.hold(XK_Shift_L);
    EXPECT_TRUE(quillon::keyboard::AsyncShiftKey());
}

struct NumPadCase {
    int code;
    bool numPad;
};

void PrintTo(const NumPadCase& c, std::ostream* out) { *out << c.code; }

// setnumpad is asked directly, with no server involved.
class SetNumPadTest : public ::testing::TestWithParam<NumPadCase> {};

TEST_P(SetNumPadTest, UpperRangeExceptTheListedCodes)
{
    keypress k;
    EXPECT_EQ(k.setnumpad(GetParam().code), GetParam().numPad) << "code " << GetParam().code;
}

// True for 3, 27, 42, 43, 45, 54, 57, 61 and from 76 up to 127; false for 0, 2, 4, 26, 28, 41, 44
// and 58 to 60.
INSTANTIATE_TEST_SUITE_P(Codes, SetNumPadTest,
                         ::testing::Values(NumPadCase{0, false}, NumPadCase{2, false}, NumPadCase{3, true},
                                           NumPadCase{4, false}, NumPadCase{26, false}, NumPadCase{27, true},
                                           NumPadCase{28, false}, NumPadCase{41, false}, NumPadCase{42, true},
                                           NumPadCase{43, true}, NumPadCase{44, false}, NumPadCase{45, true},
                                           NumPadCase{54, true}, NumPadCase{57, true}, NumPadCase{58, false},
                                           NumPadCase{59, false}, NumPadCase{60, false}, NumPadCase{61, true},
                                           NumPadCase{76, true}, NumPadCase{122, true}, NumPadCase{127, true}));

TEST(KeypressTest, ResetClearsEveryResult)
{
    keypress k;
    k.CharKeyCode = "cmd a";
    k.KeyPress = "a";
    k.VirtualKeyCode = 0x7f;
    k.AsciiKeyCode = 97;
    k.CommandKey = k.OptionKey = k.ControlKey = k.ShiftKey = k.CapsLock = k.NumPad = true;
    k.reset();
    EXPECT_EQ(k.CharKeyCode, "");
    EXPECT_EQ(k.KeyPress, "");
    // reset gives 0, not the -1 that a poll reports when no key is held.
    EXPECT_EQ(k.VirtualKeyCode, 0);
    EXPECT_EQ(k.AsciiKeyCode, 0);
    EXPECT_FALSE(k.CommandKey || k.OptionKey || k.ControlKey || k.ShiftKey || k.CapsLock || k.NumPad);
}

} // namespace
