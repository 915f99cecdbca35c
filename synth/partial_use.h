#pragma once
// What the module's pool of partials makes of a stream of messages: each
// message, at the moment it is sent, changes the module's memory (the
// uploads, the part channels, the partial reserve, each part's timbre) and
// starts, lets go or ends notes in the same PartialPool the partial engine
// uses, each note holding one partial per sounding partial of its timbre
// until its TVA has run out. It lists the notes the pool takes back while
// they are still held (key down or held by the pedal, or a no-sustain note
// still running its envelope) and each part's peak count. No sound; the
// content tools' partial-use report runs it over every selection.
//
// Preset timbres (and the rhythm setup's rhythm timbres) sound from the
// module's ROM, whose partials this model does not know: each of their
// notes is counted as one partial, held while its key is down and freed
// at once when it is let go. That is the least such a note can take, so
// a cut found here is one the module makes too, at least.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "synth/envelope_times.h"
#include "synth/module_memory.h"
#include "synth/partial_pool.h"

namespace synth {

// A held note the pool took back.
struct CutNote {
  double seconds = 0.0;          // when it was cut: the start of the note that took its partials
  double started_seconds = 0.0;  // when it started
  int part = 0;                  // 0..8 (RHYTHM_PART)
  int key = 0;
  std::string timbre;            // the timbre's name, blanks trimmed
  // A no-sustain note whose key was let go, still running its envelope
  // (else its key, or the pedal, still holds it).
  bool ringing = false;
};

class PartialUse {
 public:
  // As the module is at power-on.
  PartialUse();

  // One whole message, sent at `seconds` (never earlier than the one
  // before). SysEx goes to the module's memory; channel messages reach the
  // parts that listen on their channel.
  void message(double seconds, std::span<const std::uint8_t> bytes);

  // The held notes cut so far, in the order they were cut.
  const std::vector<CutNote>& cuts() const { return cuts_; }
  // The most partials part `part` (0..8) held at once, and the reserve in
  // force for it (the last one set).
  int peak(int part) const { return peak_[static_cast<std::size_t>(part)]; }
  int reserve(int part) const { return pool_.reserve(part); }
  // Notes of the part the pool could not give partials at all (not played).
  int refused(int part) const { return refused_[static_cast<std::size_t>(part)]; }
  // Notes of the part counted at one partial: preset and rhythm timbres.
  int rom_notes(int part) const { return rom_notes_[static_cast<std::size_t>(part)]; }

 private:
  struct Note {
    PoolNote id = 0;
    int part = 0;
    int key = 0;
    double started = 0.0;
    double released = -1.0;   // when its key was let go (or the pedal lifted), -1 while held
    double ends = -1.0;       // when it stops sounding by itself, -1 while it sounds on
    bool key_down = true;
    bool pedal = false;       // let go while the pedal was down
    bool no_sustain = false;
    bool rom = false;         // a preset or rhythm timbre: one partial, no release
    std::string timbre;
    // Each sounding partial's TVA, to work out `ends` when it is let go.
    std::vector<TvaTimes> tvas;
  };

  void channel_message(double seconds, int part, std::span<const std::uint8_t> bytes);
  void note_on(double seconds, int part, int key, int velocity, std::span<const std::uint8_t, TIMBRE_SIZE> timbre,
               bool rom);
  void note_off(double seconds, int part, int key);
  // Lets go the notes of the part (with `all`, ending those without
  // sustain, as a program change does).
  void release_part(double seconds, int part, bool all);
  void pedal(double seconds, int part, bool down);
  // The key of notes_[index] is let go for good at `seconds`: a ROM
  // timbre's note ends (true: it has left notes_), another goes into
  // release.
  bool let_go(std::size_t index, double seconds);
  // The note goes into release in the pool at `seconds` and learns when
  // it ends.
  void release(Note& note, double seconds);
  // When the note stops sounding by itself, or -1 while it sounds on.
  static double end_of(const Note& note);
  // Ends every note that has run out by `seconds`.
  void run_out(double seconds);
  void end(std::size_t index);

  ModuleMemory memory_;
  PartialPool pool_;
  std::vector<Note> notes_;  // the notes in the pool
  PoolNote next_id_ = 0;
  std::array<bool, PART_COUNT> pedal_{};
  std::array<int, PART_COUNT> peak_{};
  std::array<int, PART_COUNT> refused_{};
  std::array<int, PART_COUNT> rom_notes_{};
  std::vector<CutNote> cuts_;
};

}  // namespace synth
