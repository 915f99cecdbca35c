/*
 * Drives the MT-32 model with MIDI messages and compares, as text and in order, the calls it makes
 * on a recording fake engine. Most scenarios are rows of a table: a row's setup brings a new model
 * into some state, the recorded calls are cleared, and its stream must then cause exactly the
 * calls listed. Rows run twice, with whole messages and through the byte parser, and both routes
 * must give the same calls. Further tests cover construction, the all-parameters reset and a bank
 * upload. Construction itself makes calls, so tests of later behaviour clear the list first.
 */
#include "synth/mt32_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "content/banks.h"
#include "midi/parser.h"
#include "fake_engine.h"
#include "support.h"

namespace {

using synth::Mt32Model;
using synth_test::Bytes;
using synth_test::dt1;
using Calls = std::vector<std::string>;
using synth_test::FakeEngine;

// How a stream reaches the model: each message as it is, or the bytes one
// at a time through the parser, as the synthesizer receives them.
enum class Feed { WHOLE, BYTE_BY_BYTE };

// Delivers the messages in order by the chosen route. The parser lives for one call of this
// function, so a message must lie wholly within one list: bytes left unfinished at the end of a
// setup would not be continued by the stream that follows.
void feed(Mt32Model& model, const std::vector<Bytes>& messages, Feed how) {
  if (how == Feed::WHOLE) {
    for (const Bytes& m : messages) model.message(m);
    return;
  }
  midi::Parser parser;
  for (const Bytes& m : messages) {
    for (const std::uint8_t b : m) {
      const auto whole = parser.feed(b);
      // The parser's result is empty until a byte completes a message. For {0x91, 60, 100} the
      // first two bytes give nothing and the third hands over all three, which go to the model
      // before the next byte is fed.
      if (!whole.empty()) model.message(whole);
    }
  }
}

// A memory timbre record's first bytes: the name, the structures, the mute
// byte and the envelope mode; its partials left as they are.
Bytes common(const char (&name)[11], std::uint8_t mute = 1, std::uint8_t envelope_mode = 0) {
  Bytes b(14, 0);
  // The parameter type accepts only literals of exactly ten characters plus the terminator, which
  // is why short names are padded with spaces in the table. The terminator is not copied; bytes 10
  // and 11, the structures, stay 0.
  std::copy_n(name, 10, b.begin());
  b[12] = mute;
  b[13] = envelope_mode;
  return b;
}
// Patch `n` playing memory timbre `timbre`, bender range 12, reverb on.
Bytes memory_patch(std::uint8_t n, std::uint8_t timbre) {
  // A patch record is eight bytes long, and addresses have seven bits per byte, so the offset is
  // split at bit 7. Patch 16 would begin at offset 128, which becomes the address bytes 1 and 0;
  // patch 0 gives 0 and 0.
  const int at = n * 8;
  // Key shift 24 and fine tune 50 are the neutral values, and range 12 and reverb on are what a
  // part has at power-on. A program change to such a patch therefore adds no range, tune or reverb
  // call to the expected lists.
  return dt1({0x05, static_cast<std::uint8_t>(at >> 7), static_cast<std::uint8_t>(at & 0x7F)},
             {2, timbre, 24, 50, 12, 0, 1, 0});
}

// One row of the table. Setup and stream go to the same model, so the stream starts from the state
// the setup left; an empty setup means the power-on state.
struct Case {
  const char* what;
  // In the key shift row, 48 is written here, 24 semitones above the neutral 24. Key 90 of the
  // stream becomes 114, which lies past 108 and is folded down an octave to 102; its note-off must
  // reach 102 too.
  std::vector<Bytes> setup;   // sent first; its calls are not checked
  std::vector<Bytes> stream;  // the calls it causes must be `calls`
  // The order matters and nothing may be left over: an empty list demands that the stream cause no
  // call. In "on 0 60 100" the numbers are engine channel, key and velocity, so {0x91, 60, 100} on
  // part 1 gives just that.
  Calls calls;
};

// Power-on: parts 1 to 8 on MIDI channels 2 to 9 (0x91..0x98) play on
// engine channels 0 to 7, the rhythm part (0x99) on engine channel 9.
const Case CASES[] = {
    {"a preset program on each part, the rhythm part has none", {},
     {{0xC1, 64}, {0xC2, 65}, {0xC3, 66}, {0xC4, 67}, {0xC5, 68}, {0xC6, 69}, {0xC7, 70}, {0xC8, 72}, {0xC9, 5}},
     {"prog 0 0 32", "prog 1 0 32", "prog 2 0 33", "prog 3 0 34", "prog 4 0 36", "prog 5 0 37", "prog 6 0 35",
      "prog 7 0 73"}},
    {"a program change releases the part's notes", {},
     {{0x91, 60, 100}, {0x91, 64, 90}, {0xC1, 30}, {0x81, 60, 0}},
     {"on 0 60 100", "on 0 64 90", "off 0 60", "off 0 64", "prog 0 0 38"}},
    {"a preset the kit plays: its drum on the part's own channel", {},
     {{0xC1, 114}, {0x91, 70, 100}, {0x81, 70, 64}},
     {"drums 0 1", "prog 0 128 0", "on 0 38 100", "off 0 38"}},
    {"rhythm keys through the default key map; note-offs ignored, keys outside the map silent", {},
     {{0x99, 36, 100}, {0x89, 36, 0}, {0x99, 37, 80}, {0x99, 52, 100}, {0x99, 90, 100}, {0x99, 44, 1}},
     {"cc 9 10 64", "cc 9 91 127", "on 9 36 100", "on 9 37 80", "on 9 44 1"}},
    {"a rhythm key's own level, pan and reverb switch", {dt1({0x03, 0x01, 0x10 + 4 * 14}, {65, 50, 14, 0})},
     {{0x99, 38, 100}, {0x99, 38, 1}},
     {"cc 9 10 0", "cc 9 91 0", "on 9 38 50", "on 9 38 1"}},
    {"the module's pan mirrored; the rhythm part keeps its keys' pans", {},
     {{0xB1, 10, 0}, {0xB1, 10, 127}, {0xB1, 10, 64}, {0xB9, 10, 0}},
     {"cc 0 10 127", "cc 0 10 0", "cc 0 10 63"}},
    {"volume and expression; a level written to the patch temporary area", {},
     {{0xB1, 7, 100}, {0xB1, 11, 60}, dt1({0x03, 0x00, 0x08}, {50}), {0xB9, 7, 127}},
     {"cc 0 7 100", "cc 0 11 60", "cc 0 7 64", "cc 9 7 127"}},
    {"bender range by RPN 0, clamped to 24; other RPNs ignored", {},
     {{0xB1, 101, 0}, {0xB1, 100, 0}, {0xB1, 6, 30}, {0xB1, 100, 1}, {0xB1, 6, 5}, {0xE1, 0, 0x40}},
     {"range 0 24", "bend 0 8192"}},
    {"a data set with a bad checksum is dropped and nothing else lost", {},
     {{0xF0, 0x41, 0x10, 0x16, 0x12, 0x03, 0x00, 0x02, 0x30, 0x4A, 0xF7}, {0x91, 60, 100}},
     {"on 0 60 100"}},
    {"key shift, and keys past 12..108 folded by octaves; note-off reaches the key played",
     {dt1({0x03, 0x00, 0x02}, {48}), dt1({0x03, 0x00, 0x12}, {0})},
     {{0x91, 90, 100}, {0x81, 90, 0}, {0x92, 30, 100}, {0x82, 30, 0}, {0x91, 60, 100}, {0x91, 60, 0}},
     {"on 0 102 100", "off 0 102", "on 1 18 100", "off 1 18", "on 0 84 100", "off 0 84"}},
    {"fine tune and the reverb switch of a part", {},
     {dt1({0x03, 0x00, 0x03}, {47}), dt1({0x03, 0x00, 0x06}, {0})},
     {"tune 0 -3", "cc 0 91 0"}},
    {"a part moved to channel 16 answers there only", {},
     {dt1({0x10, 0x00, 0x0D}, {15}), {0x91, 60, 100}, {0x9F, 60, 100}},
     {"on 0 60 100"}},
    {"a part set off ignores everything", {},
     {dt1({0x10, 0x00, 0x0D}, {16}), {0x91, 60, 100}, {0xC1, 30}},
     {}},
    {"two parts on one channel both play", {},
     {dt1({0x10, 0x00, 0x0E}, {1}), {0x91, 60, 100}, {0x81, 60, 0}},
     {"on 0 60 100", "on 1 60 100", "off 0 60", "off 1 60"}},
    {"reset all controllers keeps volume, pan and bender range", {},
     {{0xB1, 1, 90}, {0xB1, 11, 50}, {0xB1, 64, 127}, {0xB1, 7, 30}, {0xB1, 121, 0}},
     {"cc 0 1 90", "cc 0 11 50", "cc 0 64 127", "cc 0 7 30", "cc 0 1 0", "cc 0 11 127", "cc 0 64 0", "bend 0 8192"}},
    {"all notes off, and the mode messages as hold off and all notes off", {},
     {{0x91, 60, 100}, {0x91, 62, 100}, {0xB1, 123, 0}, {0xB1, 64, 127}, {0x91, 64, 100}, {0xB1, 126, 1}},
     {"on 0 60 100", "on 0 62 100", "off 0 60", "off 0 62", "cc 0 64 127", "on 0 64 100", "cc 0 64 0", "off 0 64"}},
    {"master volume and reverb from the system area", {},
     {dt1({0x10, 0x00, 0x16}, {50}), dt1({0x10, 0x00, 0x01}, {1, 4, 5}), dt1({0x10, 0x00, 0x03}, {0})},
     {"gain 0.500", "reverb 0.625 0.714", "reverb 0.625 0.000"}},
    {"a memory timbre by its name, uploaded in two messages",
     {dt1({0x08, 0x00, 0x00}, {'B', 'a', 'g', 'p', 'i'}), dt1({0x08, 0x00, 0x05}, {'p', 'e', 's', ' ', ' ', 0, 0, 1, 0})},
     {dt1({0x05, 0x00, 0x00}, {2, 0, 24, 50}), dt1({0x05, 0x00, 0x04}, {2, 0, 1, 0}), {0xC1, 0}, {0x91, 60, 100}},
     {"prog 0 0 109", "range 0 2", "on 0 60 100"}},
    {"a memory timbre that sounds the kit, with no sustain: its note-off ignored, a new strike ends it",
     {dt1({0x08, 0x00, 0x00}, common("Snare     ", 1, 1)), memory_patch(0, 0)},
     {{0xC1, 0}, {0x91, 60, 100}, {0x81, 60, 0}, {0x91, 60, 100}, {0x81, 60, 0}},
     {"drums 0 1", "prog 0 128 0", "on 0 38 100", "off 0 38", "on 0 38 100"}},
    {"a program change ends the notes of a timbre with no sustain, their note-offs ignored before",
     {dt1({0x08, 0x00, 0x00}, common("Pizzicato ", 1, 1)), memory_patch(0, 0)},
     {{0xC1, 0}, {0x91, 60, 100}, {0x91, 62, 100}, {0x81, 60, 0}, {0xC1, 30}},
     {"prog 0 0 45", "on 0 60 100", "on 0 62 100", "off 0 60", "off 0 62", "prog 0 0 38"}},
    {"a memory timbre with no sustain whose voice would sound for ever keeps its note-offs",
     {dt1({0x08, 0x00, 0x00}, common("Helicopter", 1, 1)), memory_patch(0, 0)},
     {{0xC1, 0}, {0x91, 60, 100}, {0x81, 60, 0}},
     {"prog 0 0 125", "on 0 60 100", "off 0 60"}},
    {"a memory timbre with every partial muted plays nothing",
     {dt1({0x08, 0x00, 0x00}, common("Bagpipes  ", 0)), memory_patch(0, 0)},
     {{0xC1, 0}, {0x91, 60, 100}},
     {"prog 0 0 109"}},
    {"a melodic memory timbre on a rhythm key plays on a spare channel at the key",
     {dt1({0x08, 0x00, 0x00}, common("Bagpipes  ")), dt1({0x03, 0x01, 0x10 + 4 * 12}, {0, 100, 7, 1})},
     {{0x99, 36, 100}, {0x89, 36, 0}, {0xB9, 11, 90}},
     {"drums 8 0", "prog 8 0 109", "cc 8 7 102", "cc 8 11 127", "cc 8 10 64", "cc 8 91 127", "on 8 36 100",
      "off 8 36", "cc 9 11 90", "cc 8 11 90"}},
};

TEST(Mt32Model, StreamsCauseTheirCalls) {
  for (const Case& c : CASES) {
    for (const Feed how : {Feed::WHOLE, Feed::BYTE_BY_BYTE}) {
      // Names the row and the route in a failure message, since all rows share the one comparison
      // below.
      SCOPED_TRACE(std::string(c.what) + (how == Feed::WHOLE ? " (whole)" : " (byte by byte)"));
      // A new engine and model for each run keep notes, programs and memory writes of one row from
      // reaching the next. The engine is declared before the model that calls it, so it is also
      // destroyed after it.
      FakeEngine engine;
      Mt32Model model(engine);
      feed(model, c.setup, how);
      // Drops the calls of the model's construction as well as those of the setup.
      engine.names.clear();
      feed(model, c.stream, how);
      EXPECT_EQ(engine.names, c.calls);
    }
  }
}

TEST(Mt32Model, PowerOnSetsUpTheEngine) {
  FakeEngine engine;
  // The constructor alone makes the calls checked here; no message is sent.
  const Mt32Model model(engine);
  const Calls expected_part_0 = {"drums 0 0", "prog 0 0 0", "range 0 12", "tune 0 0",
                                 "cc 0 7 102", "cc 0 10 64", "cc 0 11 127", "cc 0 91 127"};
  // Two calls for the whole module come first, then eight for part 1, so ten are needed. The
  // assertion stops the test before the ranges below could run past the end of a shorter list.
  ASSERT_GE(engine.names.size(), 2 + expected_part_0.size());
  EXPECT_EQ(engine.names[0], "gain 1.000");
  // The second number is the reverb level as a share of 7: 3/7 is 0.429, just as level 5 in the
  // table above gives 0.714.
  EXPECT_EQ(engine.names[1], "reverb 0.450 0.429");
  EXPECT_EQ(Calls(engine.names.begin() + 2, engine.names.begin() + 2 + static_cast<long>(expected_part_0.size())),
            expected_part_0);
  const Calls rhythm = {"drums 9 1", "prog 9 128 0", "cc 9 7 102", "cc 9 11 127"};
  // The rhythm part is set up last, so its calls are taken from the end of the list. The calls for
  // the parts in between are not compared here.
  EXPECT_EQ(Calls(engine.names.end() - static_cast<long>(rhythm.size()), engine.names.end()), rhythm);
}

// After the all-parameters reset everything sounding stops, and the engine
// is set up as at power-on.
TEST(Mt32Model, AllParametersResetSilencesAndReturnsToPowerOn) {
  // The calls of an untouched model serve as the expected list, so this test holds no second copy
  // of the power-on values.
  FakeEngine fresh;
  const Mt32Model power_on(fresh);
  FakeEngine engine;
  Mt32Model model(engine);
  // Moves the master volume, a program and a pan away from power-on and leaves a note sounding, so
  // the reset has something to undo in each.
  for (const Bytes& m : {dt1({0x10, 0x00, 0x16}, {20}), Bytes{0xC1, 30}, Bytes{0xB1, 10, 0}, Bytes{0x91, 60, 100}}) {
    model.message(m);
  }
  engine.names.clear();
  model.message(dt1({0x7F, 0x00, 0x00}, {0}));
  // Guards the first element and the range that starts after it.
  ASSERT_FALSE(engine.names.empty());
  EXPECT_EQ(engine.names[0], "silence");
  // Beyond the leading silence, the reset must repeat the power-on calls exactly, with no separate
  // note-offs among them.
  EXPECT_EQ(Calls(engine.names.begin() + 1, engine.names.end()), fresh.names);
  engine.names.clear();
  // A note-off for the key held before the reset. Had the model still kept that note, it would
  // pass an "off" on to the engine.
  model.message(Bytes{0x81, 60, 0});
  EXPECT_EQ(engine.names, Calls{}) << "the note was silenced and forgotten";
}

// A title's bank as our programs send it, then its first patches played:
// the system area's reverb and channels, the display, each patch's timbre
// by its name and its bender range.
TEST(Mt32Model, BankUploadAsTheProgramsSendIt) {
  for (const Feed how : {Feed::WHOLE, Feed::BYTE_BY_BYTE}) {
    FakeEngine engine;
    Mt32Model model(engine);
    engine.names.clear();
    feed(model, synth_test::bank_messages(banks::TALMERAN_BANK), how);
    EXPECT_EQ(model.memory().display(), "      TALMERAN      ");
    // The upload as a whole causes this single call. Timbres and patches just land in memory, and
    // reach the engine when a program change selects them below.
    EXPECT_EQ(engine.names, Calls{"reverb 0.500 0.571"});
    engine.names.clear();
    // Part 1 listens on channel 2, part 8 on channel 1.
    feed(model, {{0xC1, 0}, {0xC2, 1}, {0xC1, 3}, {0xC0, 4}, {0x91, 60, 100}}, how);
    // The first two program changes bring the range from 12 to 2. Patch 3 then replaces patch 0 on
    // part 1 with no range call, as the part is at 2 already, but turns its reverb off. Patch 4
    // puts the kit on part 8, engine channel 7, and the closing note still goes to part 1.
    EXPECT_EQ(engine.names, (Calls{"prog 0 0 63", "range 0 2", "prog 1 0 38", "range 1 2", "prog 0 0 80",
                                   "cc 0 91 0", "drums 7 1", "prog 7 128 0", "range 7 2", "on 0 60 100"}));
  }
}

}  // namespace
