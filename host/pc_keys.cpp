/*
 * Builds BIOS key words from characters and key names. A character indexes the scan code table,
 * while a function key is counted up from a base that depends on its modifier. Names are tried as
 * a single character, then as char:C, then against the fixed names, and last as a function key
 * with at most one modifier prefix.
 */
#include "host/pc_keys.h"

#include <cctype>
#include <string>

namespace host {

namespace {
// Scan code of each printable ASCII character, from 0x20 (blank) on.
constexpr std::uint8_t SCAN[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9 :;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z [\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z {|}~
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

std::uint16_t function_key(int n, Modifier modifier) {
  static constexpr std::uint8_t FIRST[] = {0x3B, 0x54, 0x5E, 0x68};  // plain, Shift, Ctrl, Alt
  // Shift+F3 is 0x54 + 3 - 1 = 0x56, giving 0x5600: the character byte stays 0. The range of n is
  // not checked here.
  return static_cast<std::uint16_t>((FIRST[static_cast<int>(modifier)] + n - 1) << 8);
}

std::optional<std::uint16_t> ascii_key(char c) {
  // Keeps the table index within 0 to 94, also where char is signed and bytes from 0x80 up are
  // negative.
  if (c < 0x20 || c > 0x7E) return std::nullopt;
  // 'A' gives 0x1E41 and 'a' 0x1E61: same scan code, different character byte.
  return static_cast<std::uint16_t>(SCAN[c - 0x20] << 8 | static_cast<std::uint8_t>(c));
}

std::optional<std::uint16_t> key_by_name(std::string_view name) {
  if (name.size() == 1) {
    if (name[0] == ' ') return std::nullopt;
    return ascii_key(name[0]);
  }
  // The character is taken from the name as written, not lowered, so char:A and char:a stay
  // distinct.
  if (name.size() == 6 && lower(name.substr(0, 5)) == "char:") return ascii_key(name[5]);
  const std::string n = lower(name);
  if (n == "esc") return KEY_ESC;
  if (n == "enter") return KEY_ENTER;
  if (n == "space") return KEY_SPACE;
  if (n == "tab") return KEY_TAB;
  if (n == "backspace") return KEY_BACKSPACE;
  Modifier modifier = Modifier::none;
  std::string_view rest = n;
  for (auto [prefix, m] : {std::pair{"shift+", Modifier::shift}, {"ctrl+", Modifier::ctrl}, {"alt+", Modifier::alt}}) {
    const std::string_view p = prefix;
    if (rest.substr(0, p.size()) == p) {
      modifier = m;
      rest.remove_prefix(p.size());
      break;
    }
  }
  if (rest.size() < 2 || rest[0] != 'f') return std::nullopt;
  int number = 0;
  for (char c : rest.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    number = number * 10 + (c - '0');
    // Leaving here also keeps a long run of digits from overflowing the int.
    if (number > 10) return std::nullopt;
  }
  // Refuses f0 and leading zeros such as f01.
  if (number < 1 || (rest.size() > 2 && rest[1] == '0')) return std::nullopt;
  return function_key(number, modifier);
}

}  // namespace host
