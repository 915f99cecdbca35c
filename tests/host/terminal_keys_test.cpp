/*
 * Feeds terminal byte streams into a KeyDecoder and checks the 16-bit key words it appends to the
 * caller's list. The decoder holds state between calls: an unfinished sequence stays pending until
 * more bytes complete it, or until its deadline passes and it comes out as separate keys. Time is
 * an argument of feed and expire, so the tests set it by hand and wait for nothing. One shared
 * table of single keys is run whole and then joined into one stream cut at different places;
 * further tests cover timing, added sequences, overlong input and the two key-word helpers.
 */
#include "host/terminal_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {
namespace {

using Keys = std::vector<std::uint16_t>;

constexpr std::int64_t T0 = 1'000'000'000;
// Taken from the decoder, so the cases one nanosecond either side of the limit follow it if it
// changes.
constexpr std::int64_t TIMEOUT = KeyDecoder::ESCAPE_TIMEOUT_NS;

Keys feed_whole(std::string_view bytes) {
  KeyDecoder decoder;
  Keys keys;
  decoder.feed(bytes, T0, keys);
  // Without this an Escape at the end of the bytes would stay pending and be missing from the
  // result.
  decoder.expire(T0 + TIMEOUT, keys);
  return keys;
}

// Feeds `bytes` in pieces of `piece` bytes, all within the Escape timeout.
Keys feed_in_pieces(std::string_view bytes, std::size_t piece) {
  KeyDecoder decoder;
  Keys keys;
  std::int64_t t = T0;
  // The piece must not be 0, or the loop would never advance; substr shortens the last piece by
  // itself.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    decoder.feed(bytes.substr(at, piece), t, keys);
    // One millisecond between pieces, so the timeout has to stay longer than that for split
    // sequences to hold together.
    t += 1'000'000;
  }
  decoder.expire(t + TIMEOUT, keys);
  return keys;
}

struct Case {
  std::string_view name;
  std::string_view bytes;
  // Empty when the decoder must swallow the bytes without typing anything.
  Keys keys;
};

// What terminals send for single keys, and the key word of each.
const std::vector<Case>& key_cases() {
  // Where a key types a character, the low byte of its word is that character: a is 0x1E61 and A
  // is 0x1E41, with the same high byte. Function and cursor keys have a low byte of 0. The names
  // and bytes are views of string literals, so a case built from a temporary string would dangle.
  static const std::vector<Case> cases = {
      {"xterm F1", "\x1bOP", {0x3B00}},
      {"xterm F2", "\x1bOQ", {0x3C00}},
      {"xterm F3", "\x1bOR", {0x3D00}},
      {"xterm F4", "\x1bOS", {0x3E00}},
      {"xterm F5", "\x1b[15~", {0x3F00}},
      {"xterm F6", "\x1b[17~", {0x4000}},
      {"xterm F7", "\x1b[18~", {0x4100}},
      {"xterm F8", "\x1b[19~", {0x4200}},
      {"xterm F9", "\x1b[20~", {0x4300}},
      {"xterm F10", "\x1b[21~", {0x4400}},
      {"xterm F11", "\x1b[23~", {0x8500}},
      {"xterm F12", "\x1b[24~", {0x8600}},
      {"rxvt F1", "\x1b[11~", {0x3B00}},
      {"rxvt F4", "\x1b[14~", {0x3E00}},
      {"Linux console F1", "\x1b[[A", {0x3B00}},
      {"Linux console F5", "\x1b[[E", {0x3F00}},
      {"Shift+F1", "\x1b[1;2P", {0x5400}},
      {"Shift+F4", "\x1b[1;2S", {0x5700}},
      {"Shift+F5", "\x1b[15;2~", {0x5800}},
      {"Shift+F10", "\x1b[21;2~", {0x5D00}},
      {"Ctrl+F1", "\x1b[1;5P", {0x5E00}},
      {"Ctrl+F5", "\x1b[15;5~", {0x6200}},
      {"Ctrl+F10", "\x1b[21;5~", {0x6700}},
      {"Alt+F1", "\x1b[1;3P", {0x6800}},
      {"Alt+F10", "\x1b[21;3~", {0x7100}},
      {"Ctrl+Alt+F2 counts as Alt", "\x1b[1;7Q", {0x6900}},
      {"Ctrl+Shift+F6 counts as Ctrl", "\x1b[17;6~", {0x6300}},
      {"Meta+F1 counts as Alt", "\x1b[1;9P", {0x6800}},
      {"Meta+F5 counts as Alt", "\x1b[15;9~", {0x6C00}},
      {"Meta+Ctrl+F3 counts as Alt", "\x1b[1;13R", {0x6A00}},
      {"Meta+F11 counts as Alt", "\x1b[23;9~", {0x8B00}},
      {"old xterm Shift+F1 in SS3 form", "\x1bO2P", {0x5400}},
      {"Shift+F11", "\x1b[23;2~", {0x8700}},
      {"Alt+F12", "\x1b[24;3~", {0x8C00}},
      {"cursor up", "\x1b[A", {0x4800}},
      {"cursor left, application mode", "\x1bOD", {0x4B00}},
      {"Ctrl+cursor right", "\x1b[1;5C", {0x4D00}},
      {"Home", "\x1b[H", {0x4700}},
      {"End", "\x1b[4~", {0x4F00}},
      {"Delete", "\x1b[3~", {0x5300}},
      {"Page Down", "\x1b[6~", {0x5100}},
      {"Shift+Tab", "\x1b[Z", {0x0F00}},
      {"keypad Enter", "\x1bOM", {0x1C0D}},
      {"Enter as CR", "\r", {0x1C0D}},
      {"Enter as LF", "\n", {0x1C0D}},
      {"Backspace as DEL", "\x7f", {0x0E08}},
      {"Backspace as BS", "\x08", {0x0E08}},
      {"Tab", "\t", {0x0F09}},
      {"Space", " ", {0x3920}},
      {"a", "a", {0x1E61}},
      {"A", "A", {0x1E41}},
      {"7", "7", {0x0837}},
      {"+", "+", {0x0D2B}},
      {"=", "=", {0x0D3D}},
      {"-", "-", {0x0C2D}},
      {"_", "_", {0x0C5F}},
      {"Ctrl+A", "\x01", {0x1E01}},
      {"Ctrl+Z", "\x1a", {0x2C1A}},
      {"unknown sequence types nothing", "\x1b[99~", {}},
      {"mouse report types nothing", "\x1b[<0;10;5M", {}},
      {"UTF-8 text types nothing", "\xc3\xa9", {}},
      {"Escape, then a letter", "\x1b" "a", {0x011B, 0x1E61}},
      {"Alt+1 as Escape and the digit", "\x1b" "1", {0x7800}},
      {"Alt+9", "\x1b" "9", {0x8000}},
      {"Alt+0", "\x1b" "0", {0x8100}},
      {"two Escapes", "\x1b\x1b", {0x011B, 0x011B}},
      {"Escape before a sequence", "\x1b\x1bOP", {0x011B, 0x3B00}},
      {"a control byte breaks a sequence off", "\x1b[1\r", {0x1C0D}},
  };
  return cases;
}

TEST(KeyDecoder, TurnsEachKeyIntoItsKeyWord) {
  for (const auto& [name, bytes, keys] : key_cases()) {
    EXPECT_EQ(feed_whole(bytes), keys) << name;
  }
}

TEST(KeyDecoder, GivesTheSameKeysHoweverTheInputIsSplit) {
  std::string stream;
  Keys expected;
  // Joining the cases makes their order matter. "Two Escapes" ends with an Escape still pending,
  // which comes out as a key only because the next case starts with another Escape; a case
  // starting with a digit there would be read as Alt and that digit.
  for (const auto& [name, bytes, keys] : key_cases()) {
    stream += bytes;
    expected.insert(expected.end(), keys.begin(), keys.end());
  }
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, stream.size()}) {
    EXPECT_EQ(feed_in_pieces(stream, piece), expected) << "pieces of " << piece;
  }
}

TEST(KeyDecoder, TellsALoneEscapeFromASequenceByTheTimeBetweenBytes) {
  struct Timed {
    std::string_view name;
    std::string_view first, second;
    std::int64_t gap_ns;
    Keys keys;
  };
  // At a gap of exactly TIMEOUT the Escape already stands alone, and the rest is typed as text: [,
  // 1, 5 and ~ give 0x1A5B, 0x0231, 0x0635 and 0x297E.
  const Timed cases[] = {
      {"sequence in one burst", "\x1b", "[15~", 0, {0x3F00}},
      {"sequence just within the timeout", "\x1b", "[15~", TIMEOUT - 1, {0x3F00}},
      {"Escape, then typed text once the timeout is over", "\x1b", "[15~", TIMEOUT,
       {0x011B, 0x1A5B, 0x0231, 0x0635, 0x297E}},
      {"late rest of SS3", "\x1bO", "P", TIMEOUT + 1, {0x011B, 0x184F, 0x1950}},
      {"Escape and Escape apart", "\x1b", "\x1b", 2 * TIMEOUT, {0x011B, 0x011B}},
  };
  for (const auto& [name, first, second, gap_ns, keys] : cases) {
    KeyDecoder decoder;
    Keys got;
    decoder.feed(first, T0, got);
    // No expire comes between the two feeds, so feed itself must notice from its time argument
    // that the pending bytes are overdue.
    decoder.feed(second, T0 + gap_ns, got);
    decoder.expire(T0 + gap_ns + 2 * TIMEOUT, got);
    EXPECT_EQ(got, keys) << name;
  }
}

TEST(KeyDecoder, HoldsAnEscapeUntilItsDeadlineAndNoLonger) {
  KeyDecoder decoder;
  Keys keys;
  EXPECT_EQ(decoder.deadline_ns(), KeyDecoder::NO_DEADLINE);
  decoder.feed("\x1b", T0, keys);
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.deadline_ns(), T0 + TIMEOUT);
  // The deadline is inclusive: one nanosecond earlier nothing comes out, and at the deadline
  // itself the Escape does.
  decoder.expire(T0 + TIMEOUT - 1, keys);
  EXPECT_TRUE(keys.empty());
  decoder.expire(T0 + TIMEOUT, keys);
  EXPECT_EQ(keys, Keys{0x011B});
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.deadline_ns(), KeyDecoder::NO_DEADLINE);
}

TEST(KeyDecoder, CountsTheTimeoutFromTheLastByteOfASequence) {
  KeyDecoder decoder;
  Keys keys;
  decoder.feed("\x1b", T0, keys);
  decoder.feed("[1", T0 + TIMEOUT - 1, keys);
  // Each gap is TIMEOUT - 1, yet the whole sequence takes 2 * TIMEOUT - 2; a timeout counted from
  // the Escape would have broken it up.
  decoder.feed("5~", T0 + 2 * TIMEOUT - 2, keys);
  EXPECT_EQ(keys, Keys{0x3F00});
}

TEST(KeyDecoder, PrefersTheTerminalsOwnSequences) {
  KeyDecoder decoder;
  // A terminal whose F1 sends what xterm sends for Shift+F1.
  decoder.add_sequence("\x1b[1;2P", function_key_word(1, Modifier::none));
  Keys keys;
  // The second sequence was not added, so it keeps its usual meaning, Shift+F2 (0x5500), while the
  // first gives plain F1 instead of 0x5400.
  decoder.feed("\x1b[1;2P\x1b[1;2Q", T0, keys);
  EXPECT_EQ(keys, (Keys{0x3B00, 0x5500}));
}

TEST(KeyDecoder, DropsOverlongSequencesAndCarriesOn) {
  // The digits and the closing ~ must not leak out as typed text; only the letter after them is a
  // key.
  Keys keys = feed_whole(std::string("\x1b[") + std::string(100, '1') + "~a");
  EXPECT_EQ(keys, Keys{0x1E61});
}

TEST(AltDigitPart, NamesThePartOfEachAltDigitAndNoOtherKey) {
  for (int digit = 1; digit <= 9; ++digit) {
    // Digit 1 gives 0x7800 and digit 9 gives 0x8000; Alt+0 follows at 0x8100 and is checked apart
    // because its part is 0.
    EXPECT_EQ(host::alt_digit_part(static_cast<std::uint16_t>(0x7700 + digit * 0x100)), digit);
  }
  EXPECT_EQ(host::alt_digit_part(0x8100), 0);
  // 0x7700 and 0x8200 lie just outside the range of the Alt digits, 0x0231 is the plain digit 1,
  // and 0x7831 shares its high byte with Alt+1 but has a low byte, so the whole word has to be
  // compared.
  for (const int other : {0x7700, 0x8200, 0x0231, 0x7831, 0x3B00}) {
    EXPECT_FALSE(host::alt_digit_part(static_cast<std::uint16_t>(other))) << std::hex << other;
  }
}

TEST(FunctionKeyWord, CoversF11AndF12AndNothingBeyond) {
  // F11 and F12 do not continue the run of F1 to F10: plain F10 is 0x4400 but F11 is 0x8500. Their
  // words rise by 0x200 from none to shift, ctrl and alt, so F12 goes from 0x8600 to 0x8A00 with
  // ctrl and 0x8C00 with alt. Numbers outside 1 to 12 give 0.
  const struct {
    int number;
    Modifier modifier;
    std::uint16_t word;
  } cases[] = {
      {1, Modifier::none, 0x3B00},  {10, Modifier::alt, 0x7100},  {11, Modifier::none, 0x8500},
      {12, Modifier::none, 0x8600}, {11, Modifier::shift, 0x8700}, {12, Modifier::ctrl, 0x8A00},
      {12, Modifier::alt, 0x8C00},  {0, Modifier::none, 0},        {13, Modifier::none, 0},
  };
  for (const auto& [number, modifier, word] : cases) {
    EXPECT_EQ(function_key_word(number, modifier), word) << "F" << number;
  }
}

}  // namespace
}  // namespace host
