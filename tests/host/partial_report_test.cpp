// The partial-use report over hand-made module messages: a bank of two
// timbres and a few parts' notes, some of which the pool must cut. The
// report names exactly the held notes the pool cuts (with their bar and
// beat), none where everything fits, plays no note for which every
// partial is held within reserves, and reckons when a released or
// no-sustain note stops holding partials from its timbre's envelope.

#include "host/partial_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/hardware.h"
#include "support.h"
#include "synth/module_memory.h"

namespace {

using synth_test::Bytes;
using synth_test::dt1;

constexpr int TEMPO = 24;         // ticks per quarter note
constexpr int MUSIC_TICK = 100;   // the tick the music starts on
constexpr double TICK = 19'600.0 / 1'193'182.0;

// A timbre of two partials, "Held" (sustained, a 20 s release) or "Fading"
// (no sustain: about 0.7 s to its sustain, then 0.13 s of release), with
// no keyfollow or velocity on its times.
Bytes timbre(const char* name, bool fading) {
  Bytes record(synth::TIMBRE_SIZE, 0);
  for (std::size_t i = 0; i < synth::TIMBRE_NAME_LENGTH; ++i) record[i] = ' ';
  for (std::size_t i = 0; name[i] != 0; ++i) record[i] = static_cast<std::uint8_t>(name[i]);
  record[synth::TIMBRE_PARTIAL_MUTE] = 0x03;
  record[synth::TIMBRE_ENVELOPE_MODE] = fading ? 1 : 0;
  for (std::size_t p = 0; p < synth::PARTIAL_COUNT; ++p) {
    const std::size_t at = synth::TIMBRE_COMMON_SIZE + p * synth::PARTIAL_SIZE;
    record[at + synth::PARTIAL_WG_COARSE] = 36;
    record[at + synth::PARTIAL_WG_FINE] = 50;
    record[at + synth::PARTIAL_TVA_LEVEL] = 90;
    record[at + synth::PARTIAL_TVA_TIME1 + 1] = fading ? 60 : 0;  // 0.7 s
    record[at + synth::PARTIAL_TVA_TIME1 + 4] = fading ? 40 : 100;  // 0.13 s, 20 s
    for (std::size_t l = 0; l < 4; ++l) record[at + synth::PARTIAL_TVA_LEVEL1 + l] = fading ? 0 : 100;
  }
  return record;
}

// A selection's writes: each message's bytes at its moment and tick, in
// the order they are given (which must be the order of their ticks).
struct Writes {
  std::vector<pc::MpuWrite> writes;
  // At `tick` ticks after the music's start.
  Writes& at(int tick, const Bytes& message) {
    const auto t = static_cast<pc::Ticks>((MUSIC_TICK + tick) * TICK * 1'193'182.0) + writes.size();
    for (const std::uint8_t b : message) {
      writes.push_back({t, static_cast<std::uint64_t>(MUSIC_TICK + tick), false, true, b});
    }
    return *this;
  }
};

// The upload: part 1 may have 8 partials and part 2 24; program 0 plays
// "Held" and program 1 "Fading"; part 2 holds its whole reserve with 12
// notes of "Held", so that part 1 has no partials to borrow.
Writes uploaded() {
  Writes w;
  w.at(-10, dt1({0x08, 0x00, 0x00}, timbre("Held", false)));
  w.at(-10, dt1({0x08, 0x02, 0x00}, timbre("Fading", true)));
  w.at(-10, dt1({0x05, 0x00, 0x00}, {synth::GROUP_MEMORY, 0, 24, 50, 12, 0, 1, 0,  //
                                     synth::GROUP_MEMORY, 1, 24, 50, 12, 0, 1, 0,  //
                                     0, 48, 24, 50, 12, 0, 1, 0}));                // preset A 49
  w.at(-10, dt1({0x10, 0x00, 0x04}, {8, 24, 0, 0, 0, 0, 0, 0, 0}));
  w.at(-5, {0xC2, 0});
  for (std::uint8_t k = 0; k < 12; ++k) w.at(-5, {0x92, static_cast<std::uint8_t>(40 + k), 100});
  return w;
}

Bytes on(int key) { return {0x91, static_cast<std::uint8_t>(key), 100}; }
Bytes off(int key) { return {0x81, static_cast<std::uint8_t>(key), 0}; }

struct Cut {
  int part;  // 1..9
  int key;
  int bar;
  int beat;
  const char* timbre;
  bool ringing = false;  // a no-sustain note let go
};
struct Case {
  const char* name;
  int program;  // part 1's
  std::vector<std::pair<int, Bytes>> notes;  // part 1's messages at ticks after the start
  std::vector<Cut> cuts;
  int peak;  // part 1's
};

TEST(PartialReport, NamesExactlyTheHeldNotesThePoolCuts) {
  const std::vector<Case> cases = {
      {"four notes fit the reserve", 0, {{0, on(60)}, {0, on(62)}, {24, on(64)}, {24, on(65)}}, {}, 8},
      {"a fifth held note cuts part 1's oldest",
       0,
       {{0, on(60)}, {0, on(62)}, {24, on(64)}, {24, on(65)}, {24 * 5 + 12, on(67)}},
       {{1, 60, 2, 2, "Held"}},
       8},
      {"a note in its release goes first, and is not reported",
       0,
       {{0, on(60)}, {0, on(62)}, {24, on(64)}, {24, on(65)}, {30, off(60)}, {96, on(67)}, {96 * 2, on(69)}},
       {{1, 62, 3, 1, "Held"}},
       8},
      {"a no-sustain note still running is cut though its key is up",
       1,
       {{0, on(60)}, {0, on(62)}, {0, on(64)}, {0, on(65)}, {1, off(60)}, {24, on(67)}},
       {{1, 60, 1, 2, "Fading", true}},
       8},
      {"no-sustain notes that have run out hold nothing, key down or not",
       1,
       {{0, on(60)}, {0, on(62)}, {0, on(64)}, {0, on(65)}, {1, off(60)}, {60, on(67)}},
       {},
       8},
      {"preset notes count one partial each",
       2,
       {{0, on(60)}, {0, on(61)}, {0, on(62)}, {0, on(63)}, {0, on(64)}, {0, on(65)}, {0, on(66)}, {0, on(67)},
        {48, on(68)}},
       {{1, 60, 1, 3, "Str Sect 1"}},
       8},
  };
  for (const auto& [name, program, notes, cuts, peak] : cases) {
    SCOPED_TRACE(name);
    Writes w = uploaded();
    w.at(-4, {0xC1, static_cast<std::uint8_t>(program)});
    for (const auto& [tick, message] : notes) w.at(tick, message);
    const host::SelectionReport report = host::report_writes("test/f1", w.writes, MUSIC_TICK, TEMPO);
    ASSERT_EQ(report.cuts.size(), cuts.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const host::ReportedCut& got = report.cuts[i];
      EXPECT_EQ(got.note.part + 1, cuts[i].part);
      EXPECT_EQ(got.note.key, cuts[i].key);
      EXPECT_EQ(got.bar, cuts[i].bar);
      EXPECT_EQ(got.beat, cuts[i].beat);
      EXPECT_EQ(got.note.timbre, cuts[i].timbre);
      EXPECT_EQ(got.note.ringing, cuts[i].ringing);
    }
    EXPECT_EQ(report.peak[0], peak);
    EXPECT_EQ(report.reserve[0], 8);
    EXPECT_EQ(report.peak[1], 24);
    EXPECT_EQ(report.cuts_of(1), 0);
  }
}

TEST(PartialReport, ANoteWithEveryPartialHeldWithinReservesIsNotPlayedAndCutsNothing) {
  Writes w = uploaded();
  w.at(-4, {0xC1, 0});
  w.at(-4, {0xC3, 0});
  for (const int key : {60, 62, 64, 65}) w.at(0, on(key));
  w.at(24, {0x93, 72, 100});  // part 3, reserve 0
  const host::SelectionReport report = host::report_writes("test/f1", w.writes, MUSIC_TICK, TEMPO);
  EXPECT_TRUE(report.cuts.empty());
  EXPECT_EQ(report.refused[2], 1);
  EXPECT_EQ(report.peak[2], 0);
  EXPECT_NE(host::format_report("test", {report}).find("part 3: 1 notes not played"), std::string::npos);
}

}  // namespace
