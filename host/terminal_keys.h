#pragma once
// Terminal input as a PC/AT keyboard with the US layout: the bytes that a
// terminal sends become BIOS key words (character code in the low byte,
// scan code in the high byte). Pure logic, so that it can be tested
// without a terminal; the terminal adapter feeds it what it reads.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/pc_keys.h"

namespace host {

// Key words of the keys that a terminal sends as escape sequences, beyond
// F1 to F10; programs may ignore them, but they must not turn into others.
inline constexpr std::uint16_t KEY_WORD_SHIFT_TAB = 0x0F00;
inline constexpr std::uint16_t KEY_WORD_HOME = 0x4700;
inline constexpr std::uint16_t KEY_WORD_UP = 0x4800;
inline constexpr std::uint16_t KEY_WORD_PAGE_UP = 0x4900;
inline constexpr std::uint16_t KEY_WORD_LEFT = 0x4B00;
inline constexpr std::uint16_t KEY_WORD_RIGHT = 0x4D00;
inline constexpr std::uint16_t KEY_WORD_END = 0x4F00;
inline constexpr std::uint16_t KEY_WORD_DOWN = 0x5000;
inline constexpr std::uint16_t KEY_WORD_PAGE_DOWN = 0x5100;
inline constexpr std::uint16_t KEY_WORD_INSERT = 0x5200;
inline constexpr std::uint16_t KEY_WORD_DELETE = 0x5300;

// Alt with the digit keys of the top row: Alt+1 0x7800 ... Alt+9 0x8000,
// Alt+0 0x8100 (no character code).
inline constexpr std::uint16_t KEY_WORD_ALT_1 = 0x7800;
inline constexpr std::uint16_t KEY_WORD_ALT_0 = 0x8100;
// The digit of an Alt+digit key word as a part to mute (1 to 9, 0 for
// every part), or nothing for any other key.
std::optional<int> alt_digit_part(std::uint16_t key);

// The key word of function key F`number` (1 to 12) with `modifier`, as
// function_key() gives F1 to F10 and the enhanced keyboard F11 and F12
// (F11 0x8500, Shift+F11 0x8700, Ctrl+F11 0x8900, Alt+F11 0x8B00); 0 for
// a number out of range.
std::uint16_t function_key_word(int number, Modifier modifier);

// Turns the byte stream from a terminal into key words. Escape sequences
// (CSI `ESC [ ... final`, SS3 `ESC O ... final`, and the Linux console's
// `ESC [ [ X`) become function, cursor and editing keys; xterm's modifier
// parameter (`ESC [1;2P`, `ESC [15;5~`) gives Shift, Ctrl and Alt; Escape
// and a digit in one go (what a terminal sends for Alt+digit) is that
// Alt+digit key. An
// Escape with nothing after it for ESCAPE_TIMEOUT_NS is the Escape key.
// The keys are the same however the bytes are split between calls, as
// long as no pause between two bytes reaches the timeout.
class KeyDecoder {
 public:
  // How long a lone Escape byte waits for the rest of a sequence.
  static constexpr std::int64_t ESCAPE_TIMEOUT_NS = 25'000'000;
  static constexpr std::int64_t NO_DEADLINE = std::numeric_limits<std::int64_t>::max();

  // Makes the complete escape sequence `bytes` (as terminfo gives it) the
  // key `key`, ahead of what the built-in rules make of it.
  void add_sequence(std::string bytes, std::uint16_t key);
  // Decodes `bytes`, read at `now_ns`, and appends the finished keys to
  // `keys`. First settles an Escape whose time ran out before `now_ns`.
  void feed(std::string_view bytes, std::int64_t now_ns, std::vector<std::uint16_t>& keys);
  // Settles a pending Escape once its time is up at `now_ns`: it becomes
  // the Escape key, and the bytes that followed it count as typed alone.
  void expire(std::int64_t now_ns, std::vector<std::uint16_t>& keys);
  // When expire() has something to settle, or NO_DEADLINE.
  std::int64_t deadline_ns() const;
  // Whether an escape sequence has begun and is not finished.
  bool pending() const { return !sequence_.empty(); }

 private:
  void step(char byte, std::int64_t now_ns, std::vector<std::uint16_t>& keys);
  void plain(char byte, std::vector<std::uint16_t>& keys) const;
  std::uint16_t decode_sequence(const std::string& sequence) const;

  std::map<std::string, std::uint16_t, std::less<>> table_;
  std::string sequence_;
  bool discarding_ = false;
  std::int64_t last_byte_ns_ = 0;
};

}  // namespace host
