#include "host/terminal_keys.h"

namespace host {

namespace {

constexpr char ESC = 0x1B;
// Longest escape sequence worth reading; anything longer is dropped.
constexpr std::size_t MAX_SEQUENCE = 32;

// The scan code of the key that types printable `character`, 0 for none.
std::uint8_t scan_code(char character) {
  const auto key = ascii_key(character);
  return key ? static_cast<std::uint8_t>(*key >> 8) : 0;
}

std::uint16_t word(std::uint8_t scan, std::uint8_t character) {
  return static_cast<std::uint16_t>(scan << 8 | character);
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). The
// BIOS gives Alt precedence over Ctrl, and Ctrl over Shift.
Modifier modifier_of(int code) {
  if (code < 2) return Modifier::none;
  const int bits = code - 1;
  if (bits & (2 | 8)) return Modifier::alt;
  if (bits & 4) return Modifier::ctrl;
  if (bits & 1) return Modifier::shift;
  return Modifier::none;
}

// The numbers of a CSI or SS3 parameter string such as "15;5"; false when
// it holds anything else (private sequences, mouse reports).
bool parse_parameters(std::string_view text, std::vector<int>& numbers) {
  numbers.clear();
  if (text.empty()) return true;
  int value = 0;
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(value);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 9999) return false;
    } else {
      return false;
    }
  }
  numbers.push_back(value);
  return true;
}

// The key of `ESC [ n ~`.
std::uint16_t tilde_key(int number, Modifier modifier) {
  switch (number) {
    case 1: case 7: return KEY_WORD_HOME;
    case 2: return KEY_WORD_INSERT;
    case 3: return KEY_WORD_DELETE;
    case 4: case 8: return KEY_WORD_END;
    case 5: return KEY_WORD_PAGE_UP;
    case 6: return KEY_WORD_PAGE_DOWN;
    case 11: case 12: case 13: case 14: case 15: return function_key_word(number - 10, modifier);
    case 17: case 18: case 19: case 20: case 21: return function_key_word(number - 11, modifier);
    case 23: case 24: return function_key_word(number - 12, modifier);
    default: return 0;
  }
}

// The key of a sequence ending in a letter, CSI or SS3.
std::uint16_t letter_key(char final, Modifier modifier, bool csi) {
  switch (final) {
    case 'P': case 'Q': case 'R': case 'S': return function_key_word(final - 'P' + 1, modifier);
    case 'A': return KEY_WORD_UP;
    case 'B': return KEY_WORD_DOWN;
    case 'C': return KEY_WORD_RIGHT;
    case 'D': return KEY_WORD_LEFT;
    case 'H': return KEY_WORD_HOME;
    case 'F': return KEY_WORD_END;
    case 'Z': return csi ? KEY_WORD_SHIFT_TAB : 0;
    case 'M': return csi ? 0 : KEY_ENTER;  // keypad Enter in application mode
    default: return 0;
  }
}

}  // namespace

std::uint16_t function_key_word(int number, Modifier modifier) {
  if (number >= 1 && number <= 10) return function_key(number, modifier);
  if (number < 11 || number > 12) return 0;
  // F11 and F12 came with the enhanced keyboard and sit at 0x85 onwards.
  const int base = modifier == Modifier::shift ? 0x87 : modifier == Modifier::ctrl ? 0x89 : modifier == Modifier::alt ? 0x8B : 0x85;
  return word(static_cast<std::uint8_t>(base + number - 11), 0);
}

std::optional<int> alt_digit_part(std::uint16_t key) {
  if (key == KEY_WORD_ALT_0) return 0;
  if (key >= KEY_WORD_ALT_1 && key < KEY_WORD_ALT_0 && (key & 0xFF) == 0) return (key - KEY_WORD_ALT_1) / 0x100 + 1;
  return std::nullopt;
}

void KeyDecoder::add_sequence(std::string bytes, std::uint16_t key) {
  if (bytes.size() >= 2 && bytes[0] == ESC) table_[std::move(bytes)] = key;
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ns, std::vector<std::uint16_t>& keys) {
  expire(now_ns, keys);
  for (const char byte : bytes) step(byte, now_ns, keys);
}

void KeyDecoder::expire(std::int64_t now_ns, std::vector<std::uint16_t>& keys) {
  if (sequence_.empty() || now_ns - last_byte_ns_ < ESCAPE_TIMEOUT_NS) return;
  const std::string rest = sequence_.substr(1);
  sequence_.clear();
  keys.push_back(KEY_ESC);
  for (const char byte : rest) plain(byte, keys);
}

std::int64_t KeyDecoder::deadline_ns() const {
  return sequence_.empty() ? NO_DEADLINE : last_byte_ns_ + ESCAPE_TIMEOUT_NS;
}

void KeyDecoder::step(char byte, std::int64_t now_ns, std::vector<std::uint16_t>& keys) {
  const auto b = static_cast<unsigned char>(byte);
  if (discarding_) {
    // The rest of an overlong sequence, up to and with its final byte.
    if (b >= 0x20 && b <= 0x3F) return;
    discarding_ = false;
    if (b >= 0x40 && b <= 0x7E) return;
  }
  if (sequence_.empty()) {
    if (byte == ESC) {
      sequence_ = byte;
      last_byte_ns_ = now_ns;
    } else {
      plain(byte, keys);
    }
    return;
  }
  sequence_ += byte;
  last_byte_ns_ = now_ns;
  const std::size_t length = sequence_.size();
  const char intro = sequence_[1];
  bool complete = false;
  if (length == 2) {
    if (intro == '[' || intro == 'O') return;
    if (intro >= '0' && intro <= '9') {
      sequence_.clear();
      keys.push_back(intro == '0' ? KEY_WORD_ALT_0 : static_cast<std::uint16_t>(KEY_WORD_ALT_1 + (intro - '1') * 0x100));
      return;
    }
    // Escape followed by anything else was the Escape key on its own.
    sequence_.clear();
    keys.push_back(KEY_ESC);
    step(byte, now_ns, keys);
    return;
  }
  if (intro == '[' && length == 3 && byte == '[') return;  // the Linux console's F1 to F5
  if (intro == '[' && length == 4 && sequence_[2] == '[') {
    complete = true;
  } else if (b >= 0x40 && b <= 0x7E) {
    complete = true;
  } else if (b >= 0x20 && b <= 0x3F) {
    if (length > MAX_SEQUENCE) {
      sequence_.clear();
      discarding_ = true;
    }
    return;
  } else {
    // A control byte inside a sequence breaks it off; the byte counts anew.
    sequence_.clear();
    step(byte, now_ns, keys);
    return;
  }
  if (complete) {
    const std::uint16_t key = decode_sequence(sequence_);
    sequence_.clear();
    if (key != 0) keys.push_back(key);
  }
}

void KeyDecoder::plain(char byte, std::vector<std::uint16_t>& keys) const {
  const auto b = static_cast<unsigned char>(byte);
  std::uint16_t key = 0;
  if (b == 0x0D || b == 0x0A) {
    key = KEY_ENTER;
  } else if (b == 0x08 || b == 0x7F) {
    key = KEY_BACKSPACE;
  } else if (b == 0x09) {
    key = KEY_TAB;
  } else if (b < 0x20) {
    // Ctrl with a key of the layout: the scan code of that key (Ctrl+A on
    // the A key, Ctrl+@ on the 2 key) and the control character.
    char base = static_cast<char>(b + 0x40);
    if (base >= 'A' && base <= 'Z') base = static_cast<char>(base - 'A' + 'a');
    key = word(scan_code(base), b);
  } else if (b < 0x7F) {
    key = ascii_key(byte).value_or(0);
  }
  if (key != 0) keys.push_back(key);
}

std::uint16_t KeyDecoder::decode_sequence(const std::string& sequence) const {
  if (const auto it = table_.find(sequence); it != table_.end()) return it->second;
  if (sequence[1] == '[' && sequence.size() == 4 && sequence[2] == '[') {
    const char x = sequence[3];
    return x >= 'A' && x <= 'E' ? function_key_word(x - 'A' + 1, Modifier::none) : 0;
  }
  const bool csi = sequence[1] == '[';
  const char final = sequence.back();
  std::vector<int> numbers;
  if (!parse_parameters(std::string_view(sequence).substr(2, sequence.size() - 3), numbers)) return 0;
  if (final == '~') {
    if (!csi || numbers.empty()) return 0;
    return tilde_key(numbers[0], modifier_of(numbers.size() >= 2 ? numbers[1] : 1));
  }
  int code = 1;
  if (csi && numbers.size() >= 2) code = numbers[1];
  if (!csi && !numbers.empty()) code = numbers.back();
  return letter_key(final, modifier_of(code), csi);
}

}  // namespace host
