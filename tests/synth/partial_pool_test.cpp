/*
 * Checks how a pool of 32 partials is shared among the parts: which notes a new note may cut, in
 * what order, and when it is refused. Scenarios are lists of steps built by small helpers and run
 * by one player, which checks the outcome of each start; the calling test then compares what the
 * parts hold. The steps act on one pool in turn, so the order of starts and releases decides which
 * note counts as oldest.
 */
#include "synth/partial_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/module_memory.h"

namespace {

using synth::PartialPool;
using synth::PoolCuts;
using synth::PoolNote;
using Reserve = std::array<std::uint8_t, synth::PART_COUNT>;

// The reserves add up to 32, the whole pool. Parts with reserve 0 can still sound, but on borrowed
// partials that others may take back.
constexpr Reserve POWER_ON = {3, 10, 6, 4, 3, 0, 0, 0, 6};
constexpr Reserve PART_1_ALL = {32, 0, 0, 0, 0, 0, 0, 0, 0};

// One step of a scenario: a note starts (played with the notes it cuts, or
// refused), a count of notes start one after another with nothing to cut,
// or a note is released.
struct Step {
  // The operation decides which of the fields below are read: a release uses the note alone, and a
  // refused start has no cuts to list.
  enum Op { START, REFUSED, FILL, RELEASE } op;
  PoolNote note;
  int part = 0;
  int partials = 1;
  // Compared in order, so it also fixes which note is cut first.
  std::vector<PoolNote> cuts = {};
  PoolNote count = 1;  // FILL: notes `note`, `note` + 1, ...
};
Step start(PoolNote note, int part, int partials, std::vector<PoolNote> cuts = {}) {
  return {Step::START, note, part, partials, std::move(cuts)};
}
Step refused(PoolNote note, int part, int partials) { return {Step::REFUSED, note, part, partials}; }
Step fill(PoolNote first, PoolNote count, int part, int partials) {
  return {Step::FILL, first, part, partials, {}, count};
}
Step release(PoolNote note) { return {Step::RELEASE, note}; }

// Only the first `count` entries of the result are meaningful, so the rest is left out of the
// comparison.
std::vector<PoolNote> cut_notes(const PoolCuts& cuts) { return {cuts.notes.begin(), cuts.notes.begin() + cuts.count}; }

std::array<int, synth::PART_COUNT> used_by_part(const PartialPool& pool) {
  std::array<int, synth::PART_COUNT> used{};
  for (std::size_t part = 0; part < used.size(); ++part) used[part] = pool.used(static_cast<int>(part));
  return used;
}

// Plays `steps`, checking each start's outcome and cuts, that a refused
// note changes nothing, and what each part holds at the end.
void play(PartialPool& pool, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ", note " + std::to_string(step.note));
    // Each step gets its own result, so cuts reported for an earlier start cannot be mistaken for
    // this one's.
    PoolCuts cuts;
    switch (step.op) {
      case Step::START:
        // A failed assertion leaves this function but not the test that called it, whose own
        // checks still run afterwards.
        ASSERT_TRUE(pool.start(step.note, step.part, step.partials, cuts));
        EXPECT_EQ(cut_notes(cuts), step.cuts);
        for (const PoolNote cut : step.cuts) EXPECT_FALSE(pool.holds(cut));
        EXPECT_TRUE(pool.holds(step.note));
        break;
      case Step::REFUSED: {
        // Taken before the attempt, so that a start which cut notes and then gave up would show as
        // a change in some part's count.
        const auto before = used_by_part(pool);
        ASSERT_FALSE(pool.start(step.note, step.part, step.partials, cuts));
        EXPECT_EQ(cuts.count, 0u);
        EXPECT_EQ(used_by_part(pool), before);
        EXPECT_FALSE(pool.holds(step.note));
        break;
      }
      // Every note must fit without a cut, so a scenario has to leave enough free partials: 32
      // notes of one partial, or eight of four, fill an empty pool. Stopping at the first failure
      // avoids a message for each later note.
      case Step::FILL:
        for (PoolNote n = 0; n < step.count; ++n) {
          ASSERT_TRUE(pool.start(step.note + n, step.part, step.partials, cuts)) << "note " << step.note + n;
          ASSERT_EQ(cuts.count, 0u) << "note " << step.note + n;
        }
        break;
      case Step::RELEASE:
        // Releasing frees no partials. The note stays in the pool, first in line to be cut, until
        // a start takes it or it is ended.
        pool.release(step.note);
        break;
    }
  }
}

// The reserve a pool holds, part by part.
std::array<int, synth::PART_COUNT> reserve_of(const PartialPool& pool) {
  std::array<int, synth::PART_COUNT> reserve{};
  for (std::size_t part = 0; part < reserve.size(); ++part) reserve[part] = pool.reserve(static_cast<int>(part));
  return reserve;
}

TEST(PartialPool, PowerOnAsTheSystemArea) {
  const PartialPool pool;
  EXPECT_EQ(reserve_of(pool), (std::array<int, synth::PART_COUNT>{3, 10, 6, 4, 3, 0, 0, 0, 6}));
  EXPECT_EQ(used_by_part(pool), (std::array<int, synth::PART_COUNT>{}));
  EXPECT_EQ(pool.free_partials(), synth::PARTIALS);
}

// Parts 1 and 2 are parts 0 and 1 here; notes of part 1 are numbered from
// 0, of part 2 from 100, of part 3 from 200.
TEST(PartialPool, TakesBackByTheModulesRule) {
  // Cuts are whole notes, so more can be freed than is needed. In the row with cuts {10, 0},
  // released note 10 gives one partial and note 0 four; the new note uses four of those five, and
  // 31 remain in use.
  const struct {
    const char* what;
    Reserve reserve;
    // In the last row part 2 asks for four partials, but released note 30 and its own note 100
    // could give just two, so it is refused. Note 30 must survive that, and the next start cuts
    // it.
    std::vector<Step> steps;
    // Parts not listed are 0, so {32} also demands that no other part hold anything.
    std::array<int, synth::PART_COUNT> used_after;
  } cases[] = {
      {"33 one-partial notes sound 32: the 33rd takes back the oldest", PART_1_ALL,
       {fill(0, 32, 0, 1), start(32, 0, 1, {0}), start(33, 0, 1, {1})}, {32}},
      {"the same on a part whose reserve it borrows far beyond", POWER_ON,
       {fill(0, 32, 0, 1), start(32, 0, 1, {0})}, {32}},
      {"eight four-partial notes sound; the ninth takes back the oldest", PART_1_ALL,
       {fill(0, 8, 0, 4), start(8, 0, 4, {0})}, {32}},
      {"a one-partial note takes a four-partial note back whole", PART_1_ALL,
       {fill(0, 8, 0, 4), start(8, 0, 1, {0})}, {29}},
      {"notes in release go first, the one released longest ago first", PART_1_ALL,
       {fill(0, 32, 0, 1), release(5), release(2), start(32, 0, 1, {5}), start(33, 0, 1, {2}),
        start(34, 0, 1, {0})},
       {32}},
      {"a released note goes first even from a part within its reserve", {16, 16},
       {fill(100, 16, 1, 1), fill(0, 16, 0, 1), release(100), start(16, 0, 1, {100})}, {17, 15}},
      {"as many as needed, released first, then the oldest of the borrower", PART_1_ALL,
       {fill(0, 7, 0, 4), fill(7, 4, 0, 1), release(10), start(11, 0, 4, {10, 0})}, {31}},
      {"a part within its reserve takes back the borrower's oldest notes", POWER_ON,
       {fill(0, 32, 0, 1), start(100, 1, 1, {0}), start(101, 1, 4, {1, 2, 3, 4})}, {27, 5}},
      {"the oldest note of any part over its reserve goes, not the most over", {0, 0, 4},
       {fill(100, 10, 1, 1), fill(0, 22, 0, 1), start(200, 2, 1, {100}), start(201, 2, 1, {101})}, {22, 8, 2}},
      {"a borrower gives back only what it borrowed; past its reserve a part cuts its own", {28, 4},
       {fill(0, 32, 0, 1), start(100, 1, 1, {0}), start(101, 1, 1, {1}), start(102, 1, 1, {2}),
        start(103, 1, 1, {3}), start(104, 1, 1, {100}), start(32, 0, 1, {4})},
       {28, 4}},
      {"a part without reserve cannot take from a part within its reserve", PART_1_ALL,
       {fill(0, 32, 0, 1), refused(100, 1, 1)}, {32}},
      {"a note refused takes nothing back, not even what it could have had", {31, 1},
       {start(100, 1, 1), fill(0, 31, 0, 1), release(30), refused(101, 1, 4), start(102, 1, 1, {30}),
        start(103, 1, 1, {100})},
       {30, 2}},
  };
  for (const auto& [what, reserve, steps, used_after] : cases) {
    SCOPED_TRACE(what);
    PartialPool pool;
    pool.set_reserve(reserve);
    play(pool, steps);
    EXPECT_EQ(used_by_part(pool), used_after);
    int used = 0;
    for (const int n : used_after) used += n;
    // Ties the free count to the parts' counts: the row ending with 29 in use must leave 3 free.
    EXPECT_EQ(pool.free_partials(), synth::PARTIALS - used);
  }
}

TEST(PartialPool, RefusesAPartOrPartialCountOutOfRange) {
  const struct {
    int part;
    int partials;
  } cases[] = {{-1, 1}, {synth::PART_COUNT, 1}, {0, 0}, {0, 5}};
  for (const auto& [part, partials] : cases) {
    PartialPool pool;
    // The pool is filled first by part 1, far over its reserve of 3. A valid start of part 1 would
    // succeed by cutting an old note, so the refusal of 0 or 5 partials comes from the count and
    // not from a lack of notes to cut.
    play(pool, {fill(0, 32, 0, 1), refused(100, part, partials)});
  }
}

TEST(PartialPool, EndFreesANoteAndClearFreesEveryNote) {
  PartialPool pool;
  play(pool, {fill(0, 8, synth::RHYTHM_PART, 4)});
  // Unlike a release, this gives the partials back at once: eight notes of four fill the pool, and
  // ending one leaves 4 free and 28 in use.
  pool.end(3);
  EXPECT_FALSE(pool.holds(3));
  EXPECT_EQ(pool.free_partials(), 4);
  // Ending or releasing a note the pool does not hold changes nothing.
  pool.end(3);
  pool.end(99);
  pool.release(99);
  EXPECT_EQ(pool.used(synth::RHYTHM_PART), 28);
  // The freed partials go to the next note without taking anything back.
  play(pool, {start(8, 0, 4, {})});

  pool.clear();
  EXPECT_EQ(pool.free_partials(), synth::PARTIALS);
  EXPECT_EQ(used_by_part(pool), (std::array<int, synth::PART_COUNT>{}));
  EXPECT_FALSE(pool.holds(8));
  // The notes are gone, but part 2 still has the reserve of 10 it had at power-on.
  EXPECT_EQ(pool.reserve(1), 10);
  // Nothing of before is taken back after the clear.
  play(pool, {fill(100, 32, 0, 1), start(132, 0, 1, {100})});
}

TEST(PartialPool, SetReserveDecidesWhoMayTakeBackAndCutsNothing) {
  PartialPool pool;
  pool.set_reserve(PART_1_ALL);
  play(pool, {fill(0, 32, 0, 1), refused(100, 1, 1)});
  // Part 1 now holds 4 more than its reserve and part 2 has a claim to 4, so the start refused a
  // moment ago becomes possible.
  pool.set_reserve(Reserve{28, 4});
  // Being over the new reserve costs part 1 nothing by itself; a note goes only when another start
  // needs its partials.
  EXPECT_EQ(pool.used(0), 32);
  play(pool, {start(100, 1, 1, {0})});
}

// Each part gets what it asks for as long as something is left of 32. With five parts asking for
// 10, the first three take 30, the fourth gets the remaining 2, and the fifth and the last, which
// asked for 6, get none.
TEST(PartialPool, AReserveAbove32IsGrantedInPartOrder) {
  const struct {
    Reserve given;
    std::array<int, synth::PART_COUNT> granted;
  } cases[] = {
      {{32, 32, 32, 32, 32, 32, 32, 32, 32}, {32}},
      {{10, 10, 10, 10, 10, 0, 0, 0, 6}, {10, 10, 10, 2}},
      {{0, 0, 0, 0, 0, 0, 0, 30, 6}, {0, 0, 0, 0, 0, 0, 0, 30, 2}},
      {{127}, {32}},
      {POWER_ON, {3, 10, 6, 4, 3, 0, 0, 0, 6}},
  };
  for (const auto& [given, granted] : cases) {
    // A new pool for each row, so no grant can depend on the reserve set before it.
    PartialPool pool;
    pool.set_reserve(given);
    EXPECT_EQ(reserve_of(pool), granted);
  }
}

}  // namespace
