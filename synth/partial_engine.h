#pragma once
// The module's own voices: every note of a memory timbre sounded from the
// timbre's partials (synth/partial.h), combined pair by pair as its
// structures say, through the part's level and pan, with the module's pool
// of 32 partials deciding which notes sound (synth/partial_pool.h). Notes
// whose reverb switch is on are also handed to a reverb send, for the one
// reverb the whole mix shares. The MT-32 model drives it beside the
// General MIDI engine, which keeps the preset timbres. Every call comes from the thread that renders; nothing
// allocates after construction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "synth/module_memory.h"
#include "synth/partial.h"
#include "synth/partial_pool.h"

namespace synth {

// What a part gives a note when it starts: the patch's settings.
struct NoteSettings {
  int key_shift = 0;          // semitones
  int fine_tune_cents = 0;
  int bender_range = 2;       // semitones
  // A rhythm key's own panpot (0..14, 14 left) and level (0..100); -1:
  // the part's pan, and full level.
  int key_panpot = -1;
  int key_level = 100;
  // The patch's (or the rhythm key's) reverb switch: whether the note is
  // sent to the reverb.
  bool reverb = true;
};

class PartialEngine {
 public:
  // Renders at `sample_rate` frames a second. PCM partials play the waves
  // of `pcm` (which must outlive the engine); without one, or where it has
  // no wave, they are silent.
  explicit PartialEngine(int sample_rate, const PcmSource* pcm = nullptr);

  // The system area: the partial reserve (nine bytes), the master volume
  // (0..100) and the master tune (0..127, 64 = 440 Hz).
  void set_system(std::span<const std::uint8_t, SYSTEM_SIZE> system);
  // The part's output level (0..100), expression (0..127) and panpot
  // (0..14, 14 left); they reach the notes already sounding.
  void set_part(int part, int level, int expression, int panpot);

  // A note of `part` (0..8) on `key` with `velocity` (1..127), sounding
  // `timbre` (a whole timbre record). A key of the part that still sounds
  // ends first. A note that the pool gives no partials is not played.
  void note_on(int part, int key, int velocity, std::span<const std::uint8_t, TIMBRE_SIZE> timbre,
               const NoteSettings& settings);
  // The key was let go: its note goes to release, or waits for the hold
  // pedal. A timbre with no sustain ignores it.
  void note_off(int part, int key);
  // Every note of the part as if let go; `no_sustain_too`: those that
  // ignore note-off as well (a program change ends them).
  void release_part(int part, bool no_sustain_too);
  // The hold pedal (CC 64) of the part.
  void hold(int part, bool down);
  // The part's bend, -1.0 .. +1.0 of its bender range.
  void bend(int part, float amount);
  // The part's modulation wheel, 0..127.
  void modulation(int part, int value);
  // Every note stops at once.
  void all_sound_off();

  // Adds `frames` frames of the notes into the two channels, and of those
  // whose reverb switch is on, their mono sum at the level they are heard
  // into `send` (unless it is null).
  void render(float* left, float* right, float* send, std::size_t frames);

  // Notes sounding now, and partials the pool holds: for tests.
  int sounding_notes() const;
  int used_partials() const { return PARTIALS - pool_.free_partials(); }

  // The level of one partial at full scale in the mix: the dozen or so
  // partials a dense piece sounds at once stay within full scale (every
  // title's theme is rendered in the tests, and none clips), and a lone
  // effect is still well heard.
  static constexpr float PARTIAL_GAIN = 0.25f;

 private:
  struct Note {
    bool on = false;
    std::uint8_t part = 0;
    std::uint8_t key = 0;
    bool key_down = false;    // its key is down (held by the player)
    bool held = false;        // let go while the pedal was down
    bool no_sustain = false;
    bool reverb = true;
    int key_panpot = -1;
    float key_level = 1.0f;
    std::array<PairStructure, 2> pairs{};
    std::array<int, PARTIAL_COUNT> partials{-1, -1, -1, -1};  // indices into partials_, -1 none
  };
  struct PartState {
    float gain = 0.8f;  // level × expression
    int panpot = 7;
    bool hold = false;
    float bend = 0.0f;
    int modulation = 0;
  };

  void end_note(std::size_t note);
  void release_note(Note& note);
  int free_partial() const;

  int sample_rate_;
  const PcmSource* pcm_;
  float master_gain_ = 1.0f;
  float master_tune_hz_ = 440.0f;
  PartialPool pool_;
  std::array<Partial, PARTIALS> partials_{};
  std::array<bool, PARTIALS> partial_taken_{};
  // At most 32 notes hold partials, so one slot is always free for a new
  // note before the pool has had its say.
  std::array<Note, PARTIALS + 1> notes_{};
  std::array<PartState, PART_COUNT> parts_{};
  // Frames rendered so far: every partial starts on the grid of control
  // blocks this counts, so that all render side by side.
  std::uint64_t clock_ = 0;
  // Each partial's sound for a chunk: sized at construction.
  std::vector<float> partial_out_;
};

}  // namespace synth
