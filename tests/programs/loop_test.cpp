// A selection that starts over, played on past the end of the loop the
// export finds in it: what the interface is sent in the loop's second
// round is, byte for byte and at the same moments, what it was sent in
// its first; and music whose random choices never come back to where they
// were has no loop.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/export.h"
#include "host/loop_finder.h"
#include "host_glue.h"
#include "mididrv/tick_timer.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "program.h"

namespace {

using Play = std::function<bool(const host::AfterTick&)>;

// Plays `play` as the export does, on a new machine after the program's
// state is put back, showing every tick to `after_tick`.
std::vector<pc::MpuWrite> play_on_a_new_machine(const Play& play,
                                                const std::function<bool(pc::Machine&)>& after_tick) {
  pc::Machine::Config config;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  reset_program_state(LOOP_TEST_PROGRAM);
  play([&] { return after_tick(machine); });
  return machine.produced_midi();
}

// The export's item for key `key` of the title page named `title`.
Play title_page_item(const std::string& title, int key) {
  for (const host::ExportItem& item : title_page_export_items(LOOP_TEST_PROGRAM)) {
    if (item.title == title && item.key == key) return item.play;
  }
  ADD_FAILURE() << "no item " << title << " F" << key;
  return [](const host::AfterTick&) { return true; };
}

struct Loop {
  bool found = false;
  std::uint32_t start = 0;  // the tick after which the loop starts
  std::uint32_t end = 0;    // the tick after which it has gone round once
};

Loop find_loop(const Play& play) {
  host::LoopFinder finder(sequencer_view(LOOP_TEST_PROGRAM));
  Loop loop;
  play_on_a_new_machine(play,
                        [&](pc::Machine& machine) { return loop.found = finder.after_tick(host::interface_wait(machine)); });
  if (loop.found) {
    loop.start = finder.loop_start();
    loop.end = finder.ticks();
  }
  return loop;
}

// What was sent from `from` (virtual time) for `length`, its times from `from`.
std::vector<pc::MpuWrite> sent_in(const std::vector<pc::MpuWrite>& writes, pc::Ticks from, pc::Ticks length) {
  std::vector<pc::MpuWrite> out;
  for (pc::MpuWrite w : writes) {
    if (w.time < from || w.time >= from + length) continue;
    w.time -= from;
    w.tick = 0;
    out.push_back(w);
  }
  return out;
}

void expect_the_loop_repeats(const char* what, const Play& play) {
  SCOPED_TRACE(what);
  const Loop loop = find_loop(play);
  ASSERT_TRUE(loop.found);
  ASSERT_LT(loop.start, loop.end);
  // Played again, on for one more round after the loop's end.
  const std::uint32_t period = loop.end - loop.start;
  std::uint32_t tick = 0;
  pc::Ticks loop_start = 0, loop_end = 0;
  const auto writes = play_on_a_new_machine(play, [&](pc::Machine& machine) {
    ++tick;
    if (tick == loop.start) loop_start = machine.now();
    if (tick == loop.end) loop_end = machine.now();
    return tick == loop.end + period + 1;
  });
  ASSERT_EQ(tick, loop.end + period + 1) << "it played on past the loop";
  EXPECT_EQ(loop_end - loop_start, pc::Ticks{period} * PIT_TICK_DIVISOR);
  const auto first = sent_in(writes, loop_start, loop_end - loop_start);
  const auto second = sent_in(writes, loop_end, loop_end - loop_start);
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    ASSERT_EQ(first[i].time, second[i].time) << "write " << i;
    ASSERT_EQ(first[i].byte, second[i].byte) << "write " << i;
    ASSERT_EQ(first[i].command, second[i].command) << "write " << i;
  }
}

#if defined(SAMPLER_PROGRAM_A)
TEST(LoopTest, AfterTheLoopsEndTheInterfaceIsSentWhatItWasSentAfterItsStart) {
  expect_the_loop_repeats("a theme that loops from its first bar", title_page_item("TALMERAN", 1));
  // Its machine-gun figure chooses notes and lengths at random, but only
  // on the way in: the loop after it draws nothing.
  expect_the_loop_repeats("a theme with random choices before its loop", title_page_item("BROSKANDE", 1));
}
#else
TEST(LoopTest, AfterTheLoopsEndTheInterfaceIsSentWhatItWasSentAfterItsStart) {
  expect_the_loop_repeats("a theme with an intro", title_page_item("WELKARINE", 2));
  expect_the_loop_repeats("a theme whose mood changes on a bar", [](const host::AfterTick& after_tick) {
    const TickWatch watch = tick_watch(after_tick);
    return play_mood_key_for_export(6, true, &watch);
  });
}

TEST(LoopTest, MusicThatDrawsRandomChoicesAsItGoesHasNoLoop) {
  const std::pair<const char*, Play> cases[] = {
      {"suspense layers, by their own generator", [](const host::AfterTick& after_tick) {
         const TickWatch watch = tick_watch(after_tick);
         return play_suspense_level_for_export(3, &watch);
       }},
      // These two come back to the same tracks and Streams, but with the
      // seed elsewhere: the next choice would differ.
      {"a theme with random choices in its loop", title_page_item("ZORATHEL", 8)},
      {"a suspense-page piece with random choices in its loop", [](const host::AfterTick& after_tick) {
         const TickWatch watch = tick_watch(after_tick);
         return play_suspense_key_for_export(4, &watch);
       }},
  };
  for (const auto& [what, play] : cases) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(find_loop(play).found);
  }
}
#endif

}  // namespace

namespace {

// A selection that ends by itself is followed by a second of what it
// leaves ringing before the stop: the stop's messages come together at the
// end, at least EXPORT_TAIL_TICKS after the last byte of the music.
TEST(ExportTailTest, ASelectionThatEndsRingsOnForASecondBeforeTheStop) {
  // The program's first selection that ends by itself.
  std::vector<pc::MpuWrite> writes;
  for (const host::ExportItem& item : title_page_export_items(LOOP_TEST_PROGRAM)) {
    bool ended = false;
    writes = play_on_a_new_machine([&](const host::AfterTick& after_tick) { return ended = item.play(after_tick); },
                                   [](pc::Machine&) { return false; });
    if (ended) break;
    writes.clear();
  }
  ASSERT_GT(writes.size(), 2u) << "a selection that ends";
  // The stop's messages take a few ticks on the wire.
  std::size_t stop = writes.size() - 1;
  while (stop > 0 && writes.back().tick - writes[stop - 1].tick < 8) --stop;
  ASSERT_GT(stop, 0u);
  EXPECT_GE(writes[stop].tick - writes[stop - 1].tick, EXPORT_TAIL_TICKS + 1)
      << "the music's last byte, the tick it ended on (after any rest), the tail, then the stop";
}

}  // namespace
