// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Live keyboard state read from the X server at the moment of the call, never
// from an event. With no display, no key is down. Keys are named by Mac
// virtual key codes (0-127), mapped to X key codes by a fixed table.
#include <bitset>

struct _XDisplay; // Xlib's Display

namespace quillon::keyboard {

// The windows' own X connection, lent while they are up (nullptr when they
// go): the keys are then read through it rather than through a second
// connection, which would cost a handshake with the server. It is used only
// while DISPLAY names its display; otherwise, and with none lent, the keys
// are read through a connection of this module's own.
void ShareDisplay(_XDisplay* display);

// The display DISPLAY names takes a connection; the connection is kept for
// the keys read next, so a launch makes one.
bool DisplayAnswers();

bool AsyncCommandKey();   // Ctrl
bool AsyncShiftKey();
bool AsyncOptionKey();    // Alt
bool AsyncControlKey();   // the Mac Control key has no separate key here: Super (Meta)
bool AsyncCapsLock();     // Caps Lock is on
bool AsyncKeyDown(int macKeyCode);
// Every key (Mac virtual key code 0-127) down at this moment, read in one
// request: bit k answers AsyncKeyDown(k), Caps Lock (57) included.
std::bitset<128> KeysDown();
// The keys held at one moment, read in one look (one request for the
// keys, one for the modifier map): what a launch reads of the keyboard.
struct Held {
    bool command = false;   // Ctrl
    bool shift = false;
    bool option = false;    // Alt
    bool control = false;   // Super, the Mac Control key's stand-in
    // As KeysDown, but for Caps Lock (57), which is not read.
    std::bitset<128> keys;
};
Held HeldNow();
// Rebuilds the key-to-character tables from the current layout.
void UpdateKeyCodes();
// Character code the key types in the current layout; 0 when none.
int KeyCodeToAscii(int macKeyCode);

} // namespace quillon::keyboard
