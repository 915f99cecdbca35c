/*
 * Turns note events into running partials and mixes them into stereo. note_on asks the pool for
 * room, ends the notes the pool cuts, then starts one Partial for each partial the mute byte lets
 * through; note_off, hold and release_part move notes into release. render draws the active
 * partials into partial_out_, mixes them pair by pair, and ends a note once none of its partials
 * sounds. A note's index in notes_ is also its number in the pool, so the two must change
 * together, which end_note sees to.
 */
#include "synth/partial_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace synth {

namespace {

// Frames rendered per pass over the notes: the size of a note's scratch.
constexpr std::size_t CHUNK_FRAMES = 512;
constexpr int PANPOT_LEFT = 14;

// The master tune byte as the frequency of A4: about half a semitone
// either way of 440 Hz.
float master_tune_hz(int value) { return 440.0f * std::exp2(static_cast<float>(value - 64) / (128.0f * 12.0f)); }

// The gains of the left and right channels for each panpot (14 left, 7
// centre, 0 right), equal power, unity at the centre: worked out once, as
// every note looks them up on every chunk.
struct PanGains {
  std::array<std::pair<float, float>, PANPOT_LEFT + 1> gains{};
  PanGains() {
    for (int panpot = 0; panpot <= PANPOT_LEFT; ++panpot) {
      const float x = static_cast<float>(PANPOT_LEFT - panpot) / PANPOT_LEFT;
      const float angle = x * std::numbers::pi_v<float> / 2.0f;
      // The squares of the two gains sum to 2 for every panpot. Panpot 7 gives x = 0.5 and an
      // angle of π/4, so both sides get 1; panpot 14 gives 1.41 left and 0 right.
      gains[static_cast<std::size_t>(panpot)] = {std::cos(angle) * std::numbers::sqrt2_v<float>,
                                                 std::sin(angle) * std::numbers::sqrt2_v<float>};
    }
  }
};
const PanGains PAN_GAINS;

std::pair<float, float> pan_gains(int panpot) {
  return PAN_GAINS.gains[static_cast<std::size_t>(std::clamp(panpot, 0, PANPOT_LEFT))];
}

// A set bit means the partial sounds, so 0b0101 counts 2; bits beyond the last partial are
// ignored.
int sounding_partials(std::uint8_t mute) {
  int n = 0;
  for (int p = 0; p < PARTIAL_COUNT; ++p) n += (mute >> p) & 1;
  return n;
}

}  // namespace

PartialEngine::PartialEngine(int sample_rate, const PcmSource* pcm)
    : sample_rate_(sample_rate),
      pcm_(pcm),
      partial_out_(PARTIALS * CHUNK_FRAMES) {}

// The master volume is read again for every chunk and so reaches sounding notes, while the tune is
// copied into a note as it starts and leaves earlier notes as they are. A new reserve cuts nothing
// by itself; it counts from the next start in the pool.
void PartialEngine::set_system(std::span<const std::uint8_t, SYSTEM_SIZE> system) {
  pool_.set_reserve(system.subspan<SYSTEM_PARTIAL_RESERVE, PART_COUNT>());
  master_gain_ = static_cast<float>(system[SYSTEM_MASTER_VOLUME]) / 100.0f;
  master_tune_hz_ = master_tune_hz(system[SYSTEM_MASTER_TUNE]);
}

void PartialEngine::set_part(int part, int level, int expression, int panpot) {
  PartState& p = parts_[static_cast<std::size_t>(part)];
  // Level 80 at expression 127 gives 0.8, the gain a part has before its first call here.
  p.gain = static_cast<float>(level) / 100.0f * static_cast<float>(expression) / 127.0f;
  p.panpot = panpot;
}

int PartialEngine::free_partial() const {
  for (std::size_t i = 0; i < partial_taken_.size(); ++i) {
    if (!partial_taken_[i]) return static_cast<int>(i);
  }
  return -1;
}

void PartialEngine::note_on(int part, int key, int velocity, std::span<const std::uint8_t, TIMBRE_SIZE> timbre,
                            const NoteSettings& settings) {
  // Striking a key that still sounds lets its earlier note go first.
  for (Note& note : notes_) {
    if (note.on && note.part == part && note.key == key && note.key_down) {
      note.key_down = false;
      // Done before the pool is asked, so the earlier note already counts as released, and the
      // pool takes released notes back before any others.
      if (!note.no_sustain) release_note(note);
    }
  }
  const std::uint8_t mute = timbre[TIMBRE_PARTIAL_MUTE];
  const int wanted = sounding_partials(mute);
  // With no partial to sound nothing starts, but the earlier note on this key has still been let
  // go.
  if (wanted == 0) return;
  // A slot for the new note: at most 32 notes hold partials, so one of the
  // 33 slots is always free.
  std::size_t slot = 0;
  while (notes_[slot].on) ++slot;
  PoolCuts cuts;
  if (!pool_.start(static_cast<PoolNote>(slot), part, wanted, cuts)) return;
  // On refusal the pool cuts nothing, so returning above leaves the other notes intact. The cut
  // notes must end here, before the loop below, because their entries in partial_taken_ are what
  // free_partial then finds.
  for (std::size_t i = 0; i < cuts.count; ++i) end_note(cuts.notes[i]);

  Note& note = notes_[slot];
  note = Note{};
  note.on = true;
  note.part = static_cast<std::uint8_t>(part);
  note.key = static_cast<std::uint8_t>(key);
  note.key_down = true;
  note.no_sustain = timbre[TIMBRE_ENVELOPE_MODE] == 1;
  note.reverb = settings.reverb;
  note.key_panpot = settings.key_panpot;
  note.key_level = static_cast<float>(settings.key_level) / 100.0f;
  note.pairs = {pair_structure(timbre[TIMBRE_STRUCTURE_12]), pair_structure(timbre[TIMBRE_STRUCTURE_34])};

  PartialNote start;
  start.key = key;
  start.velocity = velocity;
  start.key_shift = settings.key_shift;
  start.fine_tune_cents = settings.fine_tune_cents;
  start.master_tune_hz = master_tune_hz_;
  start.bender_range = settings.bender_range;
  start.no_sustain = note.no_sustain;
  start.sample_rate = sample_rate_;
  const PartState& p = parts_[static_cast<std::size_t>(part)];
  for (int i = 0; i < PARTIAL_COUNT; ++i) {
    if (((mute >> i) & 1) == 0) continue;
    // Partials 0 and 1 form the first pair, 2 and 3 the second; the even one of each is the upper.
    const PairStructure& pair = note.pairs[static_cast<std::size_t>(i / 2)];
    const auto block = timbre.subspan(TIMBRE_COMMON_SIZE + static_cast<std::size_t>(i) * PARTIAL_SIZE)
                           .first<PARTIAL_SIZE>();
    // A PCM partial with no wave to play takes its place in the pool, silent.
    const bool pcm = i % 2 == 0 ? pair.upper_pcm : pair.lower_pcm;
    const PcmWave* wave = pcm && pcm_ ? pcm_->wave(block[PARTIAL_PCM_WAVE]) : nullptr;
    // Its index stays -1, which the mixing reads as no partial, though the pool goes on counting
    // it until the note ends.
    if (pcm && !wave) continue;
    const int index = free_partial();
    if (index < 0) break;  // cannot happen: the pool counts every partial
    partial_taken_[static_cast<std::size_t>(index)] = true;
    Partial& partial = partials_[static_cast<std::size_t>(index)];
    if (wave) {
      partial.start_pcm(block, start, *wave);
    } else {
      partial.start(block, start);
    }
    // Frames left to the next control block: at clock 13 that is 8 - 5 = 3. The outer remainder
    // turns 8 into 0 when the clock is already on the grid.
    partial.delay(static_cast<std::uint32_t>((Partial::CONTROL_FRAMES - clock_ % Partial::CONTROL_FRAMES) %
                                             Partial::CONTROL_FRAMES));
    // Must follow the start, which resets bend and modulation to none.
    partial.set_bend(p.bend);
    partial.set_modulation(p.modulation);
    note.partials[static_cast<std::size_t>(i)] = index;
  }
}

void PartialEngine::release_note(Note& note) {
  for (const int index : note.partials) {
    if (index >= 0) partials_[static_cast<std::size_t>(index)].release();
  }
  // The slot number comes from the note's address, so the argument must be an element of notes_,
  // not a copy.
  pool_.release(static_cast<PoolNote>(&note - notes_.data()));
}

// Does nothing for an empty slot, so all_sound_off can call it on each one. The note is reset
// last, since its partial indices are needed to give the partials back.
void PartialEngine::end_note(std::size_t slot) {
  Note& note = notes_[slot];
  if (!note.on) return;
  for (const int index : note.partials) {
    if (index < 0) continue;
    partials_[static_cast<std::size_t>(index)].stop();
    partial_taken_[static_cast<std::size_t>(index)] = false;
  }
  pool_.end(static_cast<PoolNote>(slot));
  note = Note{};
}

void PartialEngine::note_off(int part, int key) {
  for (Note& note : notes_) {
    if (!note.on || note.part != part || note.key != key || !note.key_down) continue;
    note.key_down = false;
    if (note.no_sustain) {
      // It runs out by itself, but counts as let go for the pool.
      pool_.release(static_cast<PoolNote>(&note - notes_.data()));
    } else if (parts_[static_cast<std::size_t>(part)].hold) {
      // The pool is not told yet, so a held note still ranks as unreleased when partials run
      // short.
      note.held = true;
    } else {
      release_note(note);
    }
  }
}

void PartialEngine::release_part(int part, bool no_sustain_too) {
  for (std::size_t slot = 0; slot < notes_.size(); ++slot) {
    Note& note = notes_[slot];
    if (!note.on || note.part != part) continue;
    if (note.no_sustain) {
      // A program change ends even the notes that ignore note-off.
      if (no_sustain_too) end_note(slot);
      continue;
    }
    if (!note.key_down && !note.held) continue;  // already in release
    note.key_down = false;
    // A program change overrides the pedal; otherwise a pressed pedal turns the notes still down
    // into held ones.
    if (parts_[static_cast<std::size_t>(part)].hold && !no_sustain_too) {
      note.held = true;
    } else {
      note.held = false;
      release_note(note);
    }
  }
}

void PartialEngine::hold(int part, bool down) {
  PartState& p = parts_[static_cast<std::size_t>(part)];
  p.hold = down;
  if (down) return;
  // Only notes marked held go to release; those whose keys are still down sound on.
  for (Note& note : notes_) {
    if (!note.on || note.part != part || !note.held) continue;
    note.held = false;
    release_note(note);
  }
}

void PartialEngine::bend(int part, float amount) {
  // Kept for notes that start later, then passed to those sounding, including ones already in
  // release.
  parts_[static_cast<std::size_t>(part)].bend = amount;
  for (const Note& note : notes_) {
    if (!note.on || note.part != part) continue;
    for (const int index : note.partials) {
      if (index >= 0) partials_[static_cast<std::size_t>(index)].set_bend(amount);
    }
  }
}

void PartialEngine::modulation(int part, int value) {
  parts_[static_cast<std::size_t>(part)].modulation = value;
  for (const Note& note : notes_) {
    if (!note.on || note.part != part) continue;
    for (const int index : note.partials) {
      if (index >= 0) partials_[static_cast<std::size_t>(index)].set_modulation(value);
    }
  }
}

void PartialEngine::all_sound_off() {
  for (std::size_t slot = 0; slot < notes_.size(); ++slot) end_note(slot);
  pool_.clear();
}

int PartialEngine::sounding_notes() const {
  return static_cast<int>(std::count_if(notes_.begin(), notes_.end(), [](const Note& n) { return n.on; }));
}

void PartialEngine::render(float* left, float* right, float* send, std::size_t frames) {
  while (frames > 0) {
    const std::size_t n = std::min(frames, CHUNK_FRAMES);
    // Every sounding partial into its own buffer, side by side.
    std::array<Partial*, PARTIALS> sounding{};
    std::array<float*, PARTIALS> outs{};
    std::array<bool, PARTIALS> rendered{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < PARTIALS; ++i) {
      if (!partial_taken_[i] || !partials_[i].active()) continue;
      rendered[i] = true;
      sounding[count] = &partials_[i];
      // The lists are packed, but each buffer stays at its partial's own index (partial 5 at 5 ×
      // 512 = 2560), so the mixing can find it from the note.
      outs[count++] = partial_out_.data() + i * CHUNK_FRAMES;
    }
    render_partials(sounding.data(), outs.data(), count, n);
    for (std::size_t slot = 0; slot < notes_.size(); ++slot) {
      Note& note = notes_[slot];
      if (!note.on) continue;
      const PartState& p = parts_[note.part];
      const auto [pan_left, pan_right] = pan_gains(note.key_panpot >= 0 ? note.key_panpot : p.panpot);
      // Worked out per chunk, so part and master changes reach sounding notes at the next one.
      // Full master and key level with a part gain of 0.8 give 0.25 × 0.8 = 0.2.
      const float gain = PARTIAL_GAIN * master_gain_ * p.gain * note.key_level;
      // The reverb hears the note from the middle, at the level it is
      // heard dry.
      float* const to_send = note.reverb ? send : nullptr;
      bool sounding_note = false;
      for (std::size_t pair = 0; pair < 2; ++pair) {
        const auto at = [&](std::size_t i) -> const float* {
          const int index = note.partials[i];
          // A partial not rendered in this pass has old samples in its buffer, so it must count as
          // absent.
          if (index < 0 || !rendered[static_cast<std::size_t>(index)]) return nullptr;
          return partial_out_.data() + static_cast<std::size_t>(index) * CHUNK_FRAMES;
        };
        const float* upper = at(2 * pair);
        const float* lower = at(2 * pair + 1);
        if (!upper && !lower) continue;
        mix_pair(note.pairs[pair], upper, lower, gain * pan_left, gain * pan_right, left, right, to_send, n);
        sounding_note = true;
      }
      // A partial that runs out during this chunk was still mixed, so its note ends in the next
      // one at the earliest. Until then its finished partials stay taken.
      if (!sounding_note) end_note(slot);
    }
    left += n;
    right += n;
    if (send != nullptr) send += n;
    frames -= n;
    // Advances by the frames rendered, so a note_on between renders can work out its delay to the
    // grid.
    clock_ += n;
  }
}

}  // namespace synth
