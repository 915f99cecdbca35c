#pragma once
// The module's 32 partials and who has them: each sounding note holds one
// partial per sounding partial of its timbre; the system area's partial
// reserve guarantees each part its share, and a part may borrow free
// partials beyond it.
//
// A note of part P that needs N partials takes them when N are free.
// Otherwise the pool takes whole notes back, a note's partials all
// together, until N are free:
//  1. notes in release, of any part, the one released longest ago first
//     (it has faded the most);
//  2. then sounding notes, oldest started first, of parts that hold more
//     than their reserve. Part P counts the new note: its own oldest notes
//     go when P, with the new note, would hold more than its reserve, so a
//     part that plays beyond what it may borrow cuts its own oldest notes
//     rather than another part's reserved ones. A part stops giving notes
//     back once it holds no more than its reserve (the last note taken may
//     leave it below).
// A part within its reserve thus always gets its reserved partials back
// from borrowers. When even all that cannot free N partials (the rest is
// held within reserves), the note is not played and nothing is taken back:
// the pool chooses the whole set of notes first and only then cuts them.
//
// No audio: the synthesizer's partial engine asks it which notes to cut,
// and the content tools run the same pool over a whole selection to find
// the held notes the module would cut. No allocation; every call is plain
// work on a fixed table of 32 entries, from whichever single thread owns
// the pool.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "synth/module_memory.h"

namespace synth {

// Whoever uses the pool names its notes; the pool only keeps the names.
using PoolNote = std::uint32_t;

// The notes a start() took back, in the order it took them. Each frees at
// least one partial and a note needs at most four, so four at most.
struct PoolCuts {
  std::array<PoolNote, PARTIAL_COUNT> notes{};
  std::size_t count = 0;
};

class PartialPool {
 public:
  // As at power-on: every partial free, the system area's power-on
  // reserve (3, 10, 6, 4, 3, 0, 0, 0, 6).
  PartialPool();
  // The nine reserve bytes of the system area (parts 1-8, then rhythm).
  // Takes effect for the next start(); nothing sounding is cut. The module
  // refuses a reserve block that totals more than 32 (ModuleMemory keeps
  // the old one); given one anyway, the pool grants the bytes in part order,
  // parts 1 to 8 then rhythm, each up to what is left of the 32, so the
  // reserves never promise more partials than there are.
  void set_reserve(std::span<const std::uint8_t, PART_COUNT> reserve);

  // A note of `part` (0..8) wants `partials` (1..4) partials. True when it
  // gets them, with the notes taken back to free them in `cuts` (which the
  // caller then silences at once; they have left the pool); false when it
  // cannot have them, and then nothing is taken back and `cuts` is empty.
  // A part or partial count out of range is refused the same way. `note`
  // must not already be in the pool.
  bool start(PoolNote note, int part, int partials, PoolCuts& cuts);
  // The note's key was let go (or it ignores note-off and runs out by
  // itself): it is in release, first to be taken back. A note already in
  // release, or not in the pool, is left as it is.
  void release(PoolNote note);
  // The note has stopped sounding: its partials are free. A note not in
  // the pool is ignored.
  void end(PoolNote note);
  // Every note ends; the reserve stays.
  void clear();

  // Partials held by `part`'s notes (part 0..8), and free ones.
  int used(int part) const;
  int free_partials() const;
  // The reserve in force for `part` (0..8), after the pool's clamping.
  int reserve(int part) const;
  // Whether `note` holds partials now.
  bool holds(PoolNote note) const;

 private:
  struct Held {
    PoolNote note = 0;
    std::uint8_t part = 0;
    std::uint8_t partials = 0;   // 0: slot empty
    std::uint64_t started = 0;   // order of start, oldest lowest
    std::uint64_t released = 0;  // order of release, 0 while the key is held
  };
  // The slot `note` holds, or NONE.
  static constexpr std::size_t NONE = PARTIALS;
  std::size_t slot_of(PoolNote note) const;

  std::array<Held, PARTIALS> held_{};
  std::array<std::uint8_t, PART_COUNT> reserve_{};
  std::uint64_t next_order_ = 1;
};

}  // namespace synth
