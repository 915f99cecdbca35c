#pragma once
// Key words of a PC/AT keyboard with the US layout, as the BIOS keyboard
// service returns them: the character code in the low byte, the scan code
// in the high byte.

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

inline constexpr std::uint16_t KEY_ESC = 0x011B;
inline constexpr std::uint16_t KEY_ENTER = 0x1C0D;
inline constexpr std::uint16_t KEY_BACKSPACE = 0x0E08;
inline constexpr std::uint16_t KEY_TAB = 0x0F09;
inline constexpr std::uint16_t KEY_SPACE = 0x3920;

enum class Modifier { none, shift, ctrl, alt };

// F1 to F10 (n = 1..10), plain or with one modifier.
std::uint16_t function_key(int n, Modifier modifier);
// The key word of a printable ASCII character (0x20 to 0x7E), typed with
// Shift where the US layout needs it; nothing for other bytes.
std::optional<std::uint16_t> ascii_key(char c);
// A key by name as key scripts write it, in any case: F1…F10, Shift+F1…,
// Ctrl+F1…, Alt+F1…, Esc, Enter, Space, Tab, Backspace, char:C, or a single
// printable character other than a blank.
std::optional<std::uint16_t> key_by_name(std::string_view name);

}  // namespace host
