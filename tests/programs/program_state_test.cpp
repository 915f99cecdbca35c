// Every run in one process starts from the state a fresh process starts
// from: after reset_program_state, a selection plays the same bytes at the
// same moments whatever ran before it, random choices, cycles and the
// Stream bytes they rewrite included.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog.h"
#include "catalog/start_routines.h"
#include "content/streams.h"
#include "mididrv/driver.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "program.h"

namespace {

struct Write {
  pc::Ticks time;
  std::uint64_t tick;
  bool command;
  std::uint8_t byte;
  bool operator==(const Write&) const = default;
};

// Powers on a new machine, brings the driver up and plays one selection to
// its end (or two minutes), as the export plays each selection.
std::vector<Write> play_on_a_new_machine(const PlayTable& table, int selection) {
  pc::Machine::Config config;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  EXPECT_EQ(driver_init(), 0);
  play_selection(table, static_cast<std::int16_t>(selection));
  play_until_idle(120 * 61);
  all_sound_off();
  EXPECT_FALSE(machine.unmodelled().any()) << "the driver needs nothing the machine does not model";
  std::vector<Write> writes;
  for (const pc::MpuWrite& w : machine.produced_midi()) writes.push_back({w.time, w.tick, w.command, w.byte});
  return writes;
}

std::vector<Write> play_fresh(const PlayTable& table, int selection) {
  reset_program_state(SAMPLER_A);
  return play_on_a_new_machine(table, selection);
}

bool block_as_built() { return std::equal(std::begin(streams::block), std::end(streams::block), streams::BUILT_BLOCK); }

TEST(ProgramStateTest, ASelectionPlaysTheSameAfterOthersHavePlayed) {
  // The machine gun rewrites notes and lengths in its Stream; the year-end
  // tune cycles through its parts; the whistle and the shell hits choose by
  // the generator's value at the press.
  const PlayTable& G = GENERAL_PLAY_TABLE;
  const int MACHINE_GUN = 12, SHELL_HITS = 14, YEAR_END = 19, WHISTLE = 21;
  for (const int first : {MACHINE_GUN, YEAR_END, WHISTLE}) {
    SCOPED_TRACE(first);
    const std::vector<Write> alone = play_fresh(G, first);
    ASSERT_FALSE(alone.empty());
    for (const int other : {YEAR_END, MACHINE_GUN, WHISTLE, SHELL_HITS, YEAR_END}) play_fresh(G, other);
    EXPECT_EQ(play_fresh(G, first), alone);
  }
}

TEST(ProgramStateTest, WithoutTheResetTheCatalogAndTheBlockWouldCarryOver) {
  // The test above has teeth: what it resets does change when playing.
  reset_program_state(SAMPLER_A);
  const std::vector<Write> first_part = play_on_a_new_machine(GENERAL_PLAY_TABLE, 19);
  reset_driver_state();
  EXPECT_NE(play_on_a_new_machine(GENERAL_PLAY_TABLE, 19), first_part) << "the next part of the year-end tune";

  reset_program_state(SAMPLER_A);
  ASSERT_TRUE(block_as_built());
  play_on_a_new_machine(GENERAL_PLAY_TABLE, 12);
  EXPECT_FALSE(block_as_built()) << "the machine gun wrote its choices into the block";
  reset_program_state(SAMPLER_A);
  EXPECT_TRUE(block_as_built());
}

}  // namespace
