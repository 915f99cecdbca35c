/*
 * Replays timed messages against the module's memory and a partial pool, recording which held
 * notes get cut. A message first ends the notes that have run out by its time; SysEx then updates
 * the memory and the pool's reserve, while a channel message goes to the parts listening on its
 * channel and starts, holds, releases or ends notes there. The note list and the pool share ids
 * and must stay in step, so a note leaving one has to leave the other. Times must not run
 * backwards, as ended notes are gone for good.
 */
#include "synth/partial_use.h"

#include <algorithm>

#include "hardware/hardware.h"
#include "synth/gm_map.h"

namespace synth {

namespace {

std::string trimmed_name(std::span<const std::uint8_t> record) {
  std::string name(record.begin(), record.begin() + TIMBRE_NAME_LENGTH);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

PartialUse::PartialUse() { pool_.set_reserve(memory_.system().subspan<SYSTEM_PARTIAL_RESERVE, PART_COUNT>()); }

void PartialUse::message(double seconds, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // Must come first, so that partials of notes already silent are free before this message can
  // start another.
  run_out(seconds);
  const std::uint8_t status = bytes[0];
  if (status == MIDI_SYSEX) {
    if (!memory_.message(bytes)) return;
    // The address sits in bytes 5 to 7, so a shorter message cannot be compared.
    if (bytes.size() > 7 &&
        std::equal(std::begin(MT32_RESET_ADDRESS), std::end(MT32_RESET_ADDRESS), bytes.begin() + 5)) {
      // Back to power-on: every note stops.
      notes_.clear();
      pool_.clear();
    }
    // Any accepted SysEx may have written the reserve bytes, so they are handed over again each
    // time.
    pool_.set_reserve(memory_.system().subspan<SYSTEM_PARTIAL_RESERVE, PART_COUNT>());
    return;
  }
  if (!(status & MIDI_STATUS_BIT) || status >= MIDI_SYSEX) return;
  const int channel = status & ~MIDI_KIND_MASK;
  // No break on a match: parts sharing a channel each get the message.
  for (int part = 0; part < PART_COUNT; ++part) {
    if (memory_.part_channel(part) == channel) channel_message(seconds, part, bytes);
  }
}

void PartialUse::channel_message(double seconds, int part, std::span<const std::uint8_t> bytes) {
  const int kind = bytes[0] & MIDI_KIND_MASK;
  // A missing data byte reads as 0, so a note-on without a velocity acts as a note-off.
  const int data1 = bytes.size() > 1 ? bytes[1] : 0;
  const int data2 = bytes.size() > 2 ? bytes[2] : 0;
  if (kind == MIDI_NOTE_OFF || (kind == MIDI_NOTE_ON && data2 == 0)) {
    note_off(seconds, part, data1);
  } else if (kind == MIDI_NOTE_ON && part == RHYTHM_PART) {
    // The rhythm setup gives each key its timbre.
    const auto entry = memory_.rhythm_key(data1);
    if (!entry) return;
    const int timbre = (*entry)[RHYTHM_TIMBRE];
    if (timbre >= RHYTHM_TIMBRE_FIRST + RHYTHM_TIMBRE_COUNT) return;
    if (timbre >= RHYTHM_TIMBRE_FIRST) {
      // Only the name is filled in; the zeroed rest, partial mute included, is not used to size a
      // ROM note.
      std::array<std::uint8_t, TIMBRE_SIZE> record{};
      const std::string_view name = rhythm_timbre_name(timbre - RHYTHM_TIMBRE_FIRST);
      std::fill_n(record.begin(), TIMBRE_NAME_LENGTH, ' ');
      std::copy(name.begin(), name.end(), record.begin());
      note_on(seconds, part, data1, data2, record, true);
      return;
    }
    note_on(seconds, part, data1, data2, memory_.memory_timbre(timbre), false);
  } else if (kind == MIDI_NOTE_ON) {
    const bool memory = memory_.patch_temp(part)[PATCH_TIMBRE_GROUP] == GROUP_MEMORY;
    note_on(seconds, part, data1, data2, memory_.timbre_temp(part), !memory);
  } else if (kind == MIDI_PROGRAM_CHANGE && part != RHYTHM_PART) {
    // The old timbre's notes end, those without sustain too.
    release_part(seconds, part, true);
    memory_.program_change(part, data1);
  } else if (kind == MIDI_CONTROL_CHANGE) {
    if (data1 == CC_HOLD) pedal(seconds, part, data2 >= CC_HOLD_DOWN);
    if (data1 == CC_RESET_ALL_CONTROLLERS) pedal(seconds, part, false);
    if (data1 == CC_ALL_NOTES_OFF || (data1 >= CC_OMNI_OFF && data1 <= CC_POLY_ON)) release_part(seconds, part, false);
  }
}

void PartialUse::note_on(double seconds, int part, int key, int velocity,
                         std::span<const std::uint8_t, TIMBRE_SIZE> timbre, bool rom) {
  // Striking a key that still sounds lets its earlier note go first (a
  // ROM timbre's ends).
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    // Erasing at index 0 wraps i to the largest size_t, and the loop's ++i brings it back to 0, so
    // no note is skipped.
    Note& note = notes_[i];
    if (note.part != part || note.key != key || !note.key_down) continue;
    note.key_down = false;
    if (note.rom) {
      end(i--);
    } else if (!note.no_sustain) {
      release(note, seconds);
    }
  }
  const std::uint8_t mute = timbre[TIMBRE_PARTIAL_MUTE];
  int wanted = 0;
  // Each set bit is a sounding partial: binary 0101 wants 2.
  for (int p = 0; p < PARTIAL_COUNT; ++p) wanted += (mute >> p) & 1;
  if (rom) wanted = 1;
  if (wanted == 0) return;
  if (rom) ++rom_notes_[static_cast<std::size_t>(part)];

  const PoolNote id = next_id_++;
  PoolCuts cuts;
  // On refusal the pool took nothing back, so notes_ needs no change either; the id is simply
  // never reused.
  if (!pool_.start(id, part, wanted, cuts)) {
    ++refused_[static_cast<std::size_t>(part)];
    return;
  }
  // The pool has already dropped these notes, so they are erased from notes_ directly rather than
  // through end().
  for (std::size_t c = 0; c < cuts.count; ++c) {
    const auto it = std::find_if(notes_.begin(), notes_.end(), [&](const Note& n) { return n.id == cuts.notes[c]; });
    if (it == notes_.end()) continue;
    // A note in release was fading anyway; one still held was cut short.
    if (it->key_down || it->pedal || it->no_sustain) {
      cuts_.push_back({seconds, it->started, it->part, it->key, it->timbre, !it->key_down && !it->pedal});
    }
    notes_.erase(it);
  }

  Note note;
  note.id = id;
  note.part = part;
  note.key = key;
  note.started = seconds;
  note.rom = rom;
  note.no_sustain = !rom && timbre[TIMBRE_ENVELOPE_MODE] == 1;
  note.timbre = trimmed_name(timbre);
  if (!rom) {
    for (int p = 0; p < PARTIAL_COUNT; ++p) {
      if (((mute >> p) & 1) == 0) continue;
      const auto block =
          timbre.subspan(TIMBRE_COMMON_SIZE + static_cast<std::size_t>(p) * PARTIAL_SIZE).first<PARTIAL_SIZE>();
      // Times depend on key and velocity, so they are kept with the note; later timbre changes in
      // memory do not affect it.
      note.tvas.push_back(tva_times(block, key, velocity));
    }
  }
  note.ends = end_of(note);
  notes_.push_back(std::move(note));
  // Measured after the cuts, so partials the part itself gave up are not counted.
  int& peak = peak_[static_cast<std::size_t>(part)];
  peak = std::max(peak, pool_.used(part));
}

void PartialUse::note_off(double seconds, int part, int key) {
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    Note& note = notes_[i];
    if (note.part != part || note.key != key || !note.key_down) continue;
    note.key_down = false;
    if (note.no_sustain) {
      // It runs on by itself, but counts as let go for the pool.
      pool_.release(note.id);
    } else if (pedal_[static_cast<std::size_t>(part)]) {
      // The pool is not told, so the note still ranks as held there until the pedal lifts.
      note.pedal = true;
    } else if (let_go(i, seconds)) {
      --i;
    }
  }
}

void PartialUse::release_part(double seconds, int part, bool all) {
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    Note& note = notes_[i];
    if (note.part != part) continue;
    // Without `all`, such a note keeps running to its own end, whatever its key or the pedal does.
    if (note.no_sustain) {
      if (all) end(i--);
      continue;
    }
    if (!note.key_down && !note.pedal) continue;  // already in release
    note.key_down = false;
    if (pedal_[static_cast<std::size_t>(part)] && !all) {
      note.pedal = true;
    } else if (let_go(i, seconds)) {
      --i;
    }
  }
}

void PartialUse::pedal(double seconds, int part, bool down) {
  // Stored before the early return, since later note-offs consult it; lifting lets go only notes
  // marked as waiting for the pedal, not keys still down.
  pedal_[static_cast<std::size_t>(part)] = down;
  if (down) return;
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    Note& note = notes_[i];
    if (note.part != part || !note.pedal) continue;
    if (let_go(i, seconds)) --i;
  }
}

bool PartialUse::let_go(std::size_t index, double seconds) {
  Note& note = notes_[index];
  if (note.rom) {
    end(index);
    return true;
  }
  release(note, seconds);
  return false;
}

void PartialUse::release(Note& note, double seconds) {
  note.pedal = false;
  note.released = seconds;
  pool_.release(note.id);
  // Needs the release time set above, because the end is worked out from it.
  note.ends = end_of(note);
}

// Works in seconds from the note's start, and the longest partial decides. Started at 10.0 and
// released at 12.0, it asks each TVA about a release at 2.0; if the latest ends at 3.5, the note
// ends at 13.5. One partial that sounds on keeps the whole note going.
double PartialUse::end_of(const Note& note) {
  if (note.rom) return -1.0;
  const double released = note.released < 0.0 ? -1.0 : note.released - note.started;
  double last = 0.0;
  for (const TvaTimes& tva : note.tvas) {
    const double end = tva_end_seconds(tva, note.no_sustain, released);
    if (end < 0.0) return -1.0;
    last = std::max(last, end);
  }
  return note.started + last;
}

void PartialUse::run_out(double seconds) {
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    if (notes_[i].ends >= 0.0 && notes_[i].ends <= seconds) end(i--);
  }
}

// Erasing shifts later notes down and invalidates references into notes_, so callers step their
// index back and must not touch the note afterwards.
void PartialUse::end(std::size_t index) {
  pool_.end(notes_[index].id);
  notes_.erase(notes_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace synth
