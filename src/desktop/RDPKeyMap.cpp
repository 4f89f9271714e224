#include "RDPKeyMap.h"

#include <array>

namespace RDPKeyMap {

namespace {

constexpr std::uint32_t xkbOffset = 8;
constexpr int extended = 256;

// evdev codes of the keys whose set-1 code is the code itself.
constexpr bool sentAsItself(std::uint32_t evdev)
{
    if (evdev >= 1 && evdev <= 53)
        return evdev != 29 && evdev != 42; // left Control, left Shift: modifiers
    return evdev == 55 || evdev == 57 || (evdev >= 59 && evdev <= 69) || (evdev >= 71 && evdev <= 83)
        || (evdev >= 86 && evdev <= 88);
}

struct Extended {
    std::uint32_t evdev;
    int scanCode;
};

// Keypad Enter and /, the navigation block and the arrows.
constexpr std::array extendedKeys{
    Extended{96, 0x1C + extended},  Extended{98, 0x35 + extended},  Extended{102, 0x47 + extended},
    Extended{103, 0x48 + extended}, Extended{104, 0x49 + extended}, Extended{105, 0x4B + extended},
    Extended{106, 0x4D + extended}, Extended{107, 0x4F + extended}, Extended{108, 0x50 + extended},
    Extended{109, 0x51 + extended}, Extended{110, 0x52 + extended}, Extended{111, 0x53 + extended},
};

constexpr std::array modifierKeys{
    Extended{42, 42},                // left Shift
    Extended{54, 54},                // right Shift
    Extended{29, 29},                // left Control
    Extended{97, 0x1D + extended},   // right Control
    Extended{56, 56},                // left Alt
    Extended{100, 0x38 + extended},  // right Alt (AltGr)
};

std::optional<std::uint32_t> evdevCode(std::uint32_t xkbKeycode)
{
    if (xkbKeycode < xkbOffset)
        return std::nullopt;
    return xkbKeycode - xkbOffset;
}

} // namespace

std::optional<int> scanCode(std::uint32_t xkbKeycode)
{
    const std::optional<std::uint32_t> evdev = evdevCode(xkbKeycode);
    if (!evdev)
        return std::nullopt;
    if (sentAsItself(*evdev))
        return int(*evdev);
    for (const Extended &key : extendedKeys) {
        if (key.evdev == *evdev)
            return key.scanCode;
    }
    return std::nullopt;
}

std::optional<int> modifierScanCode(std::uint32_t xkbKeycode)
{
    const std::optional<std::uint32_t> evdev = evdevCode(xkbKeycode);
    if (!evdev)
        return std::nullopt;
    for (const Extended &key : modifierKeys) {
        if (key.evdev == *evdev)
            return key.scanCode;
    }
    return std::nullopt;
}

bool isCapsLock(std::uint32_t xkbKeycode) { return xkbKeycode == capsLockScanCode + xkbOffset; }

} // namespace RDPKeyMap
