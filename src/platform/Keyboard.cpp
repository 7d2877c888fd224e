// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::keyboard {
namespace {

// Linux input (evdev) codes of the keys of a Mac keyboard, indexed by Mac
// virtual key code; 0 where the Mac code names no key. The X server's key
// code is the evdev code plus 8. The Mac modifiers land on the PC keys that
// play their part here: Command on Ctrl, Option on Alt, Control on Super.
constexpr unsigned char evdevForMacKey[128] = {
    30,  // 0   A
    31,  // 1   S
    32,  // 2   D
    33,  // 3   F
    35,  // 4   H
    34,  // 5   G
    44,  // 6   Z
    45,  // 7   X
    46,  // 8   C
    47,  // 9   V
    86,  // 10  section (ISO keyboards): the key beside left Shift
    48,  // 11  B
    16,  // 12  Q
    17,  // 13  W
    18,  // 14  E
    19,  // 15  R
    21,  // 16  Y
    20,  // 17  T
    2,   // 18  1
    3,   // 19  2
    4,   // 20  3
    5,   // 21  4
    7,   // 22  6
    6,   // 23  5
    13,  // 24  =
    10,  // 25  9
    8,   // 26  7
    12,  // 27  -
    9,   // 28  8
    11,  // 29  0
    27,  // 30  ]
    24,  // 31  O
    22,  // 32  U
    26,  // 33  [
    23,  // 34  I
    25,  // 35  P
    28,  // 36  Return
    38,  // 37  L
    36,  // 38  J
    40,  // 39  '
    37,  // 40  K
    39,  // 41  ;
    43,  // 42  backslash
    51,  // 43  ,
    53,  // 44  /
    49,  // 45  N
    50,  // 46  M
    52,  // 47  .
    15,  // 48  Tab
    57,  // 49  Space
    41,  // 50  `
    14,  // 51  Delete (backspace)
    0,   // 52
    1,   // 53  Escape
    97,  // 54  right Command: right Ctrl
    29,  // 55  Command: left Ctrl
    42,  // 56  Shift
    58,  // 57  Caps Lock
    56,  // 58  Option: left Alt
    125, // 59  Control: left Super
    54,  // 60  right Shift
    100, // 61  right Option: right Alt
    126, // 62  right Control: right Super
    0,   // 63  fn has no key of its own here
    187, // 64  F17
    83,  // 65  keypad .
    0,   // 66
    55,  // 67  keypad *
    0,   // 68
    78,  // 69  keypad +
    0,   // 70
    69,  // 71  keypad Clear: Num Lock
    115, // 72  volume up
    114, // 73  volume down
    113, // 74  mute
    98,  // 75  keypad /
    96,  // 76  keypad Enter
    0,   // 77
    74,  // 78  keypad -
    188, // 79  F18
    189, // 80  F19
    117, // 81  keypad =
    82,  // 82  keypad 0
    79,  // 83  keypad 1
    80,  // 84  keypad 2
    81,  // 85  keypad 3
    75,  // 86  keypad 4
    76,  // 87  keypad 5
    77,  // 88  keypad 6
    71,  // 89  keypad 7
    190, // 90  F20
    72,  // 91  keypad 8
    73,  // 92  keypad 9
    124, // 93  JIS yen
    89,  // 94  JIS underscore
    121, // 95  JIS keypad comma
    63,  // 96  F5
    64,  // 97  F6
    65,  // 98  F7
    61,  // 99  F3
    66,  // 100 F8
    67,  // 101 F9
    123, // 102 JIS Eisu
    87,  // 103 F11
    122, // 104 JIS Kana
    183, // 105 F13
    186, // 106 F16
    184, // 107 F14
    0,   // 108
    68,  // 109 F10
    127, // 110 PC menu key
    88,  // 111 F12
    0,   // 112
    185, // 113 F15
    110, // 114 Help: Insert
    102, // 115 Home
    104, // 116 Page Up
    111, // 117 forward Delete
    62,  // 118 F4
    107, // 119 End
    60,  // 120 F2
    109, // 121 Page Down
    59,  // 122 F1
    105, // 123 left arrow
    106, // 124 right arrow
    108, // 125 down arrow
    103, // 126 up arrow
    0,   // 127
};

constexpr int evdevToX = 8;
constexpr int macCapsLock = 57;

// One connection to the display named by $DISPLAY, kept between calls. A
// connection whose server went away is given up without a word to the
// server: Xlib ends the process on a failed round trip.
struct Connection {
    std::string name;
    Display* display = nullptr;
    // The keyboard map was fetched through it (Xlib keeps it from then on).
    bool mapFetched = false;
};

Connection& cached()
{
    static Connection connection;
    return connection;
}

bool serverGone(Display* display)
{
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    if (p.revents & POLLIN) {
        char byte;
        return ::recv(p.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    return false;
}

void drop(Connection& connection)
{
    if (connection.display) {
        if (serverGone(connection.display))
            ::close(ConnectionNumber(connection.display));
        else
            XCloseDisplay(connection.display);
    }
    connection.display = nullptr;
    connection.name.clear();
    connection.mapFetched = false;
}

Display*& lent()
{
    static Display* display = nullptr;
    return display;
}

// The lent connection, when it is to the display wanted.
Display* sharedDisplay(const char* wanted)
{
    Display* shared = lent();
    return shared && std::strcmp(DisplayString(shared), wanted) == 0 ? shared : nullptr;
}

Display* display()
{
    const char* wanted = std::getenv("DISPLAY");
    Connection& connection = cached();
    if (!wanted || !*wanted) {
        drop(connection);
        return nullptr;
    }
    if (Display* shared = sharedDisplay(wanted)) {
        drop(connection);
        return shared;
    }
    if (connection.display && (connection.name != wanted || serverGone(connection.display)))
        drop(connection);
    if (!connection.display) {
        connection.display = XOpenDisplay(wanted);
        if (connection.display)
            connection.name = wanted;
    }
    return connection.display;
}

bool keyDownIn(const char keys[32], int xKeyCode)
{
    return xKeyCode > 0 && xKeyCode < 256 && (keys[xKeyCode / 8] & (1 << (xKeyCode % 8))) != 0;
}

// Whether any key bound to the modifier (ShiftMask, ControlMask, Mod1Mask ...)
// is down in the keys given.
bool modifierDownIn(const char keys[32], const XModifierKeymap& map, int modifierMask)
{
    int row = 0;
    while (row < 8 && (1 << row) != modifierMask)
        ++row;
    for (int i = 0; row < 8 && i < map.max_keypermod; ++i) {
        const KeyCode code = map.modifiermap[row * map.max_keypermod + i];
        if (code != 0 && keyDownIn(keys, code))
            return true;
    }
    return false;
}

// Super is the Mod4 modifier on every common layout; the keymap says which
// keys carry it.
constexpr int superMask = Mod4Mask;
constexpr int altMask = Mod1Mask;

int xKeyCodeFor(int macKeyCode)
{
    if (macKeyCode < 0 || macKeyCode > 127 || evdevForMacKey[macKeyCode] == 0)
        return 0;
    return evdevForMacKey[macKeyCode] + evdevToX;
}

// Every key down now, in one request, as XQueryKeymap gives them; false
// without a display.
bool keymapNow(char (&keys)[32])
{
    Display* d = display();
    if (!d)
        return false;
    XQueryKeymap(d, keys);
    return true;
}

// Every key (Mac virtual key code) down in the keys given, but Caps Lock,
// whose key says nothing of its lock.
std::bitset<128> keysDownIn(const char keys[32])
{
    std::bitset<128> down;
    for (int macKeyCode = 0; macKeyCode < 128; ++macKeyCode) {
        if (macKeyCode != macCapsLock)
            down[macKeyCode] = keyDownIn(keys, xKeyCodeFor(macKeyCode));
    }
    return down;
}

int keypadCharacter(KeySym sym)
{
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return '0' + static_cast<int>(sym - XK_KP_0);
    switch (sym) {
    case XK_KP_Decimal: return '.';
    case XK_KP_Separator: return ',';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Subtract: return '-';
    case XK_KP_Divide: return '/';
    case XK_KP_Equal: return '=';
    case XK_KP_Space: return ' ';
    case XK_KP_Tab: return 9;
    case XK_KP_Enter: return 3;
    default: return 0;
    }
}

int characterOf(KeySym sym)
{
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        return static_cast<int>(sym);
    // Keysyms for Unicode characters carry the code point.
    if (sym >= 0x01000000 && sym <= 0x0110ffff)
        return static_cast<int>(sym - 0x01000000);
    switch (sym) {
    case XK_Return: return 13;
    case XK_Tab:
    case XK_ISO_Left_Tab: return 9;
    case XK_BackSpace: return 8;
    case XK_Escape: return 27;
    case XK_Delete: return 127;
    default: return keypadCharacter(sym);
    }
}

} // namespace

void ShareDisplay(_XDisplay* display) { lent() = display; }

bool AsyncCommandKey() { return HeldNow().command; }

bool AsyncShiftKey() { return HeldNow().shift; }

bool AsyncOptionKey() { return HeldNow().option; }

bool AsyncControlKey() { return HeldNow().control; }

bool AsyncCapsLock()
{
    Display* d = display();
    if (!d)
        return false;
    XkbStateRec state;
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success)
        return false;
    return (state.locked_mods & LockMask) != 0;
}

bool AsyncKeyDown(int macKeyCode)
{
    // The Mac reports Caps Lock as down while it is locked on.
    if (macKeyCode == macCapsLock)
        return AsyncCapsLock();
    const int code = xKeyCodeFor(macKeyCode);
    char keys[32];
    return code != 0 && keymapNow(keys) && keyDownIn(keys, code);
}

std::bitset<128> KeysDown()
{
    char keys[32];
    if (!keymapNow(keys))
        return {};
    std::bitset<128> down = keysDownIn(keys);
    down[macCapsLock] = AsyncCapsLock();
    return down;
}

Held HeldNow()
{
    Held held;
    char keys[32];
    if (!keymapNow(keys))
        return held;
    if (XModifierKeymap* map = XGetModifierMapping(display())) {
        held.command = modifierDownIn(keys, *map, ControlMask);
        held.shift = modifierDownIn(keys, *map, ShiftMask);
        held.option = modifierDownIn(keys, *map, altMask);
        held.control = modifierDownIn(keys, *map, superMask);
        XFreeModifiermap(map);
    }
    held.keys = keysDownIn(keys);
    return held;
}

void UpdateKeyCodes()
{
    // Xlib keeps the keyboard map it fetched with the connection; a new
    // connection reads the layout as it is now. One that has fetched none
    // will read it as it is when first asked.
    if (cached().mapFetched)
        drop(cached());
}

bool DisplayAnswers() { return display() != nullptr; }

int KeyCodeToAscii(int macKeyCode)
{
    const int code = xKeyCodeFor(macKeyCode);
    if (code == 0)
        return 0;
    Display* d = display();
    if (!d)
        return 0;
    if (d == cached().display)
        cached().mapFetched = true;
    const KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0);
    if (sym == NoSymbol)
        return 0;
    int character = characterOf(sym);
    // A keypad key types its digit on the Mac; here its first level is often
    // the cursor movement that it makes while Num Lock is off.
    if (character == 0 && sym >= XK_KP_Space && sym <= XK_KP_9)
        character = keypadCharacter(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 1));
    return character;
}

} // namespace quillon::keyboard
