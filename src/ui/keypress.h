// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One snapshot of the keyboard: the ordinary key held down now (if any), the
// character it types, the modifier keys held, and a short text naming the
// whole combination ("cmd sht a", "num <enter>", "opt "). Make a fresh
// object for each snapshot and call poll().
#include <bitset>
#include <cstdint>
#include <string>

namespace quillon {

class keypress {
public:
    // The combination text: modifier words ("cmd ", "sht ", "clk ", "opt ",
    // "ctr ", "num "), then the key's name ("<return>", "<tab>", "<delete>",
    // "<escape>", "<space>", "<enter>") or its character.
    std::string CharKeyCode;
    // Mac virtual key code of the key found; -1 when no key is held.
    std::int32_t VirtualKeyCode = 0;
    // The character code that key types on the current layout.
    std::int32_t AsciiKeyCode = 0;
    bool CommandKey = false;
    bool OptionKey = false;
    bool ControlKey = false;
    bool ShiftKey = false;
    // The one-character string (UTF-8) of AsciiKeyCode; empty when no key is held.
    std::string KeyPress;
    bool CapsLock = false;
    // The key found lies in the upper key-code range (see setnumpad).
    bool NumPad = false;

    // Refreshes the key-code tables for the current keyboard layout.
    void init();
    // Takes the snapshot: the lowest key code held wins, and any key from 0 to
    // 54 wins over any key from 60 to 127; the modifiers (55-59) are never
    // the key found.
    void poll();
    // The character (UTF-8) that the key poll() would find among those
    // down types; empty when none is down. Nothing else is read.
    static std::string KeyTypedAmong(const std::bitset<128>& down);
    // Clears every result (codes to 0, texts empty, flags false).
    void reset();
    // False for 44, 58, 59 and 60; true for 3, 27 and every code from 42 up;
    // false for the rest.
    bool setnumpad(std::int32_t code);

protected:
    // Fills the results for that key code (-1 for none), reading the
    // modifiers now.
    void populate(std::int32_t code);
};

} // namespace quillon
