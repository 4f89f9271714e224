#pragma once
// From the key's position to the PC keyboard's set-1 scan code, as the
// engine's "K" lines carry it (256 added for the keys a PC sends with the
// E0 prefix). Positions come as X keyboard key codes (QKeyEvent's
// nativeScanCode: the evdev code plus 8), so the remote side gets the key,
// not the local layout's character.

#include <cstdint>
#include <optional>

namespace RDPKeyMap {

inline constexpr int capsLockScanCode = 58;

// The 92 keys sent by position: letters, digits, punctuation, the editing
// and navigation keys, the keypad and F1 to F12.
std::optional<int> scanCode(std::uint32_t xkbKeycode);

// The six modifier keys, sent by their own press and release: both Shift,
// Control and Alt keys.
std::optional<int> modifierScanCode(std::uint32_t xkbKeycode);

bool isCapsLock(std::uint32_t xkbKeycode);

} // namespace RDPKeyMap
