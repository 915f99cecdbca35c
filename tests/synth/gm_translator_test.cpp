#include "synth/gm_translator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "content/banks.h"
#include "support.h"
#include "synth/gm_map.h"

namespace {

using synth::GmTranslator;
using synth_test::Bytes;
using synth_test::dt1;
using Messages = std::vector<std::string>;

std::string hex(std::span<const std::uint8_t> message) {
  std::string text;
  for (const std::uint8_t b : message) {
    char byte[4];
    std::snprintf(byte, sizeof byte, text.empty() ? "%02x" : " %02x", b);
    text += byte;
  }
  return text;
}

// A translator whose General MIDI is kept as text, one message a string.
struct Translation {
  Messages out;
  GmTranslator translator{[this](std::span<const std::uint8_t> m) { out.push_back(hex(m)); }};
  void feed(const std::vector<Bytes>& messages) {
    for (const Bytes& m : messages) translator.message(m);
  }
};

std::string program_of_preset(int index) {
  return hex(std::vector<std::uint8_t>{0xC0, static_cast<std::uint8_t>(synth::preset_voice(index).number)});
}

struct Case {
  const char* what;
  std::vector<Bytes> setup;   // sent first; its General MIDI is not checked
  std::vector<Bytes> stream;  // its General MIDI must be `out`
  Messages out;
};

// Power-on: parts 1 to 8 listen on MIDI channels 2 to 9 (0x91..0x98) and
// play on channels 1 to 8 (0xB0..0xB7), the rhythm part listens and plays
// on channel 10.
const Case CASES[] = {
    {"a preset's program comes with its bank at the part's first note, and only then", {},
     {{0xC1, 64}, {0xC1, 65}, {0x91, 60, 100}, {0x81, 60, 0}, {0x91, 62, 90}},
     {"b0 00 00", "b0 20 00", program_of_preset(65), "90 3c 64", "80 3c 40", "90 3e 5a"}},
    {"the rhythm part's keys are the kit's on channel 10, with each key's pan and reverb", {},
     {{0x99, 36, 100}, {0x89, 36, 0}, {0x99, 52, 100}},
     // Reverb 127 on the key times the reverb level 3 of 7.
     {"b9 0a 40", "b9 5b 36", "c9 00", "99 24 64"}},
    {"a melodic part's drum sound plays its drum key on channel 10", {},
     {{0xC1, 114}, {0x91, 70, 100}, {0x81, 70, 64}},
     {"c9 00", "99 26 64", "89 26 40"}},
    {"a part plays on its own channel whichever channel it listens on",
     {dt1({0x10, 0x00, 0x0D}, {11}), {0xCB, 64}},
     {{0x91, 60, 100}, {0x9B, 60, 100}},
     {"b0 00 00", "b0 20 00", program_of_preset(64), "90 3c 64"}},
    {"an upload that changes a part's timbre: its program before the next note", {},
     {{0x91, 60, 100}, dt1({0x03, 0x00, 0x00}, {0, 10}), {0x81, 60, 0}, {0x91, 60, 100}},
     {"b0 00 00", "b0 20 00", program_of_preset(0), "90 3c 64", "80 3c 40", "b0 00 00", "b0 20 00",
      program_of_preset(10), "90 3c 64"}},
    {"a key struck again while it sounds is let go first", {{0x99, 38, 1}},
     {{0x99, 38, 100}},
     {"89 26 40", "99 26 64"}},
    {"the master volume scales every channel's volume", {},
     {dt1({0x10, 0x00, 0x16}, {25})},
     {"b0 07 33", "b1 07 33", "b2 07 33", "b3 07 33", "b4 07 33", "b5 07 33", "b6 07 33", "b7 07 33", "b9 07 33"}},
    {"the bender range is RPN 0, closed by the null RPN", {},
     {{0xB1, 101, 0}, {0xB1, 100, 0}, {0xB1, 6, 7}},
     {"b0 65 00", "b0 64 00", "b0 06 07", "b0 26 00", "b0 65 7f", "b0 64 7f"}},
    {"bend, expression and hold pass on the part's channel", {},
     {{0xE2, 0x00, 0x50}, {0xB2, 11, 90}, {0xB2, 64, 127}},
     {"e1 00 50", "b1 0b 5a", "b1 40 7f"}},
    {"a reset lets every note go and silences every channel", {{0x91, 60, 100}},
     {dt1({0x7F, 0x00, 0x00}, {0})},
     {"80 3c 40", "b0 78 00", "b1 78 00", "b2 78 00", "b3 78 00", "b4 78 00", "b5 78 00", "b6 78 00", "b7 78 00",
      "b8 78 00", "b9 78 00", "ba 78 00", "bb 78 00", "bc 78 00", "bd 78 00", "be 78 00", "bf 78 00"}},
};

TEST(GmTranslator, MessagesBecomeTheGeneralMidiTheSynthesizerPlays) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    Translation t;
    t.feed(c.setup);
    t.out.clear();
    t.feed(c.stream);
    // A reset sets the module up again as at power-on: only what it
    // silenced is checked.
    if (c.out.size() < t.out.size() && c.out.back() == "bf 78 00") t.out.resize(c.out.size());
    EXPECT_EQ(t.out, c.out);
  }
}

// A whole upload as the program sends it and its theme's first programs:
// channel messages only, every note on a channel with its program chosen
// first, and every note-on let go by the reset at the end.
TEST(GmTranslator, AnUploadAndItsNotesGiveChannelMessagesOnly) {
  Translation t;
  t.feed(synth_test::bank_messages(banks::TALMERAN_BANK));
  t.feed({{0xC1, 0}, {0xC2, 1}, {0xC4, 4}});
  for (std::uint8_t key = 36; key < 84; key += 5) {
    t.feed({{0x91, key, 100}, {0x92, key, 90}, {0x94, key, 80}, {0x99, key, 70}});
  }
  t.feed({dt1({0x7F, 0x00, 0x00}, {0})});
  ASSERT_FALSE(t.out.empty());
  std::vector<bool> programmed(16, false);
  int sounding = 0;
  for (const std::string& m : t.out) {
    const int status = std::stoi(m.substr(0, 2), nullptr, 16);
    ASSERT_GE(status, 0x80) << m;
    ASSERT_LT(status, 0xF0) << "no system message: " << m;
    const int channel = status & 0x0F;
    if ((status & 0xF0) == 0xC0) programmed[static_cast<std::size_t>(channel)] = true;
    if ((status & 0xF0) == 0x90) {
      EXPECT_TRUE(programmed[static_cast<std::size_t>(channel)]) << "a note before its program: " << m;
      ++sounding;
    }
    if ((status & 0xF0) == 0x80) --sounding;
  }
  EXPECT_TRUE(programmed[9]) << "the rhythm part and part 4's drum on channel 10";
  EXPECT_EQ(sounding, 0);
}

}  // namespace
