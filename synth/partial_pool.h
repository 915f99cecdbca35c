#pragma once
// The module's 32 partials and who has them: each sounding note holds one
// partial per sounding partial of its timbre; the system area's partial
// reserve guarantees each part its share, and a part may borrow free
// partials beyond it. When a note finds too few free partials, the pool
// takes partials back by the module's rule: notes in release first, then
// the oldest notes of parts over their reserve; a note that cannot get its
// partials so is not played.
//
// No audio: the synthesizer's partial engine asks it which notes to cut,
// and the content tools run the same pool over a whole selection to find
// the held notes the module would cut. No allocation after construction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "synth/module_memory.h"

namespace synth {

// Whoever uses the pool names its notes; the pool only keeps the names.
using PoolNote = std::uint32_t;

// The notes a start() took back, in the order it took them.
struct PoolCuts {
  std::array<PoolNote, PARTIALS> notes{};
  std::size_t count = 0;
};

class PartialPool {
 public:
  // As at power-on: every partial free, the power-on reserve.
  PartialPool();
  // The nine reserve bytes of the system area (parts 1-8, then rhythm).
  void set_reserve(std::span<const std::uint8_t, PART_COUNT> reserve);

  // A note of `part` (0..8) wants `partials` (1..4) partials. True when it
  // gets them, with the notes taken back to free them in `cuts` (which the
  // caller then silences at once); false when it cannot have them, and
  // then nothing is taken back. `note` must not already be in the pool.
  bool start(PoolNote note, int part, int partials, PoolCuts& cuts);
  // The note's key was let go (or it ignores note-off and runs out by
  // itself): it is in release, first to be taken back.
  void release(PoolNote note);
  // The note has stopped sounding: its partials are free.
  void end(PoolNote note);
  // Every note ends.
  void clear();

  // Partials held by `part`'s notes, and free ones.
  int used(int part) const;
  int free_partials() const;

 private:
  struct Held {
    PoolNote note = 0;
    std::uint8_t part = 0;
    std::uint8_t partials = 0;  // 0: slot empty
    bool released = false;
    std::uint64_t started = 0;  // order of start, oldest lowest
  };
  std::array<Held, PARTIALS> held_{};
  std::array<std::uint8_t, PART_COUNT> reserve_{};
  std::uint64_t next_start_ = 0;
};

}  // namespace synth
