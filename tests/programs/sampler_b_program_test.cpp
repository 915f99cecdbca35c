// sampler_b run in-process: every run starts from the state a fresh process
// starts from, though the suspense layers and the mood themes rewrite
// Stream bytes and keep clocks and requests in the catalog.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "catalog/start_routines.h"
#include "content/streams.h"
#include "mididrv/driver.h"
#include "mididrv/tick_timer.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "program.h"

namespace {

struct Write {
  pc::Ticks time;
  bool command;
  std::uint8_t byte;
  bool operator==(const Write&) const = default;
};

// Plays `item` (one of the export's plays) on a new machine after
// reset_program_state, or without it.
std::vector<Write> play(const std::function<bool()>& item, bool reset = true) {
  if (reset) reset_program_state(SAMPLER_B);
  pc::Machine::Config config;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  item();
  EXPECT_FALSE(machine.unmodelled().any()) << "the program needs nothing the machine does not model";
  std::vector<Write> writes;
  for (const pc::MpuWrite& w : machine.produced_midi()) writes.push_back({w.time, w.command, w.byte});
  return writes;
}

bool block_as_built() { return std::equal(std::begin(streams::block), std::end(streams::block), streams::BUILT_BLOCK); }

const std::function<bool()> SULVANE_DOWN = [] { return play_mood_key_for_export(6, false); };
const std::function<bool()> KESSAMINE_DOWN = [] { return play_mood_key_for_export(7, false); };
const std::function<bool()> SUSPENSE_5 = [] { return play_suspense_level_for_export(5); };
const std::function<bool()> SUSPENSE_2 = [] { return play_suspense_level_for_export(2); };

TEST(SamplerBProgramState, APlayIsTheSameAfterOthersHavePlayed) {
  for (const auto* first : {&SULVANE_DOWN, &SUSPENSE_5, &SUSPENSE_2}) {
    const std::vector<Write> alone = play(*first);
    ASSERT_FALSE(alone.empty());
    for (const auto* other : {&SUSPENSE_5, &KESSAMINE_DOWN, &SULVANE_DOWN, &SUSPENSE_2}) play(*other);
    EXPECT_EQ(play(*first), alone);
  }
}

TEST(SamplerBProgramState, TheMoodsAndTheLayersWriteIntoTheBlockAndTheResetPutsItBack) {
  for (const auto* item : {&SULVANE_DOWN, &KESSAMINE_DOWN, &SUSPENSE_5}) {
    play(*item);
    EXPECT_FALSE(block_as_built()) << "the play wrote into its Streams";
    reset_program_state(SAMPLER_B);
    EXPECT_TRUE(block_as_built());
    EXPECT_EQ(cycle_clock.countdown, 0);
    EXPECT_EQ(current_cue_piece, NO_CUE_PIECE);
    EXPECT_EQ(suspense_active, 0);
  }
}

}  // namespace
