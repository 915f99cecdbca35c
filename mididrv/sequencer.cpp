/*
 * Plays the byte streams of eight tracks, one tick at a time. step_all_tracks hands each track to
 * step_track, which counts down gate and wait, reads the stream when wait runs out, and then moves
 * the slides. Commands take no time of their own: they run one after another until a note, rest,
 * chord or end settles the wait. The channel is not passed along but kept in
 * track_set.current_channel, so the tracks have to be stepped in order.
 */
#include "mididrv/sequencer.h"

#include "mididrv/channel_output.h"

// The sum wraps at 16 bits and is rotated right by three, so its low bits return at the top:
// 0x04D2 becomes 0x971A and then 0x52E3.
std::uint16_t random_step(std::uint16_t seed) {
  const auto sum = static_cast<std::uint16_t>(seed + 0x9248);
  return static_cast<std::uint16_t>(sum >> 3 | sum << 13);
}

std::uint16_t random_next() {
  random_seed = random_step(random_seed);
  return random_seed;
}

void step_all_tracks() {
  if (track_set.guard == GUARD_HELD) return;
  track_set.current_channel = 1;
  for (int t = 0; t < 7; ++t) step_track(track_set.tracks[t]);
  // Seven steps have left current_channel at 8, which no track uses.
  track_set.current_channel = 9;
  step_track(track_set.tracks[7]);
}

namespace {

std::int8_t as_signed(std::uint8_t byte) { return static_cast<std::int8_t>(byte); }

std::uint8_t* channel_slots() { return track_set.note_memory.slots[track_set.current_channel & 0x0F]; }

// The loop commands. The outer loop's mark also clears the inner count, and
// its exit also moves the inner loop's start.
void loop_command(TrackState& t, Position& start, std::uint16_t& count, bool outer) {
  const std::uint8_t count_byte = t.position[1];
  if (count == 0) {
    if (count_byte == 0) {
      t.position += 2;
      start = t.position;
      if (outer) t.inner_count = 0;
    } else {
      // Counts repeats, not plays: 3 jumps back three times, so the body is played four times.
      // Sign extension turns 0xFF into 65,535 repeats. The jump does not pass the command, which
      // is met again after each play.
      count = static_cast<std::uint16_t>(as_signed(count_byte));
      t.position = start;
    }
    return;
  }
  if (--count == 0) {
    t.position += 2;
    start = t.position;
    if (outer) t.inner_start = t.position;
  } else {
    t.position = start;
  }
}

void chord_command(TrackState& t) {
  const std::uint8_t n = t.position[1];
  std::uint8_t* slots = channel_slots();
  for (int i = 0; i < n; ++i) {
    const std::uint8_t note = t.position[2 + i];
    if (i < NOTE_SLOTS) slots[i] = note;
    send_note_on(note, t.velocity);
  }
  for (int i = n; i < NOTE_SLOTS; ++i) slots[i] = EMPTY_SLOT;
  t.wait = t.position[2 + n];
  t.gate = static_cast<std::uint8_t>(t.wait - t.articulation);
  t.position += n + 3;
  // Tells event_phase to stop; it would otherwise read on and play the next event in this tick as
  // well.
  track_set.event_taken = 1;
}

// Executes the command at t.position and moves past it (or jumps).
void run_command(TrackState& t) {
  const std::uint8_t* p = t.position;
  switch (p[0]) {
#if SAMPLER_HAS_FINE_BEND
    case CMD_MODULATION:
      send_modulation(p[1]);
      t.position += 2;
      break;
    case CMD_FINE_MODE:
      t.fine_mode = p[1];
      t.position += 2;
      break;
#endif
    case CMD_RANDOM: {
      const std::uint8_t n = p[1];
      // The mask reaches every choice only when n is a power of two: n = 4 masks with 3 and gives
      // 0 to 3.
      const std::uint8_t index = static_cast<std::uint8_t>((n - 1) & random_next());
      Position after = t.position + n + 3;
      // The signed offset counts from the byte after this command, so 1 overwrites the operand of
      // a command placed right behind it. The change stays in the stream.
      after[as_signed(p[n + 2])] = p[2 + index];
      t.position = after;
      break;
    }
    case CMD_PAN_SLIDE:
      t.pan_period = p[1];
      t.pan_step = as_signed(p[2]);
      // A timer of 1 makes the first step fall in this same tick, since slide_phase runs after the
      // event.
      t.pan_timer = 1;
      if (t.pan_step == 0) send_pan(MIDI_PAN_CENTRE);
      t.position += 3;
      break;
    case CMD_PAN:
      t.pan = p[1];
      send_pan(t.pan);
      t.position += 2;
      break;
    case CMD_CHORD:
      chord_command(t);
      break;
    case CMD_VOLUME:
      t.volume = p[1];
      send_volume(t.volume);
      t.position += 2;
      break;
    case CMD_BEND:
#if SAMPLER_HAS_FINE_BEND
      if (t.fine_mode) {
        t.fine_bend = static_cast<std::uint16_t>(p[1] << 8);
        send_fine_bend(t.fine_bend);
        t.position += 2;
        break;
      }
#endif
      t.bend = p[1];
      send_bend(t.bend);
      t.position += 2;
      break;
    case CMD_VOLUME_SLIDE:
      t.volume_period = p[1];
      t.volume_step = as_signed(p[2]);
      t.volume_timer = 1;
      t.position += 3;
      break;
    case CMD_VELOCITY:
      t.velocity = p[1];
      t.position += 2;
      break;
    case CMD_BEND_SLIDE:
#if SAMPLER_HAS_FINE_BEND
      if (t.fine_mode) {
        t.fine_bend = MIDI_BEND_CENTRE;
        t.fine_bend_delay = p[1];
      } else {
        t.bend_period = p[1];
      }
#else
      t.bend_period = p[1];
#endif
      t.bend_step = as_signed(p[2]);
      t.bend_count = p[3];
      t.bend_timer = 1;
      t.position += 4;
      break;
    case CMD_ARTICULATION:
      t.articulation = as_signed(p[1]);
      t.position += 2;
      break;
    case CMD_PROGRAM:
      t.program = p[1];
      send_program(t.program);
      t.position += 2;
      break;
    case CMD_RESTART:
      if (t.next_start != nullptr) t.stream_start = t.next_start;
      t.position = t.stream_start;
      t.inner_start = t.stream_start;
      t.outer_start = t.stream_start;
      break;
    case CMD_LOOP_OUTER:
      loop_command(t, t.outer_start, t.outer_count, true);
      break;
    case CMD_LOOP_INNER:
      loop_command(t, t.inner_start, t.inner_count, false);
      break;
    // The position stays put, so event_phase meets the same byte again until its limit ends the
    // track.
    default:
      break;
  }
}

void note_event(TrackState& t) {
  t.note = t.position[0];
  t.wait = t.position[1];
  t.position += 2;
  if (t.note == 0 || t.wait == 0) {
    flush_notes();
    return;
  }
  // Wait 24 and articulation 2 release the note after 22 ticks. With articulation -1 the gate is
  // 25, so the next event arrives before it runs out.
  t.gate = static_cast<std::uint8_t>(t.wait - t.articulation);
  std::uint8_t* slots = channel_slots();
  // A held note (negative articulation) met again by the same note goes on
  // sounding: a tie.
  if (!(t.articulation < 0 && slots[0] == t.note)) send_note_on(t.note, t.velocity);
  slots[0] = t.note;
}

// Reads commands up to this tick's event and plays it.
void event_phase(TrackState& t) {
  for (int commands = 0; t.position[0] >= FIRST_COMMAND_BYTE; ++commands) {
    if (commands == COMMANDS_PER_EVENT_LIMIT) {
      // A path without events: end the track as an end event would.
      flush_notes();
      t.wait = 0;
      return;
    }
    run_command(t);
    if (track_set.event_taken) {
      track_set.event_taken = 0;
      return;
    }
  }
  note_event(t);
}

void slide_phase(TrackState& t) {
  if (t.volume_step != 0 && --t.volume_timer == 0) {
    t.volume_timer = t.volume_period;
    t.volume = static_cast<std::uint8_t>(t.volume + t.volume_step);
    send_volume(t.volume);
  }
#if SAMPLER_HAS_FINE_BEND
  if (t.fine_mode) {
    if (t.fine_bend_delay != 0) {
      --t.fine_bend_delay;
    } else if (t.bend_step != 0) {
      t.fine_bend = static_cast<std::uint16_t>(t.fine_bend + t.bend_step);
      send_fine_bend(t.fine_bend);
      if (--t.bend_count == 0) t.bend_step = 0;
    }
  } else
#endif
  if (t.bend_step != 0) {
    if (--t.bend_timer == 0) {
      t.bend_timer = t.bend_period;
      t.bend = static_cast<std::uint8_t>(t.bend + t.bend_step);
      send_bend(t.bend);
    }
    // The count falls every tick, not every step: period 4 and count 12 give steps on ticks 1, 5
    // and 9.
    if (--t.bend_count == 0) t.bend_step = 0;
  }
  if (t.pan_step != 0 && --t.pan_timer == 0) {
    t.pan_timer = t.pan_period;
    t.pan = static_cast<std::uint8_t>(t.pan + t.pan_step);
    send_pan(t.pan);
  }
}

}  // namespace

void step_track(TrackState& t) {
  if (t.wait != 0) {
    // The gate goes first: with articulation 0 both counters end in the same tick, and the old
    // notes must be released before the new event sounds.
    if (t.gate != 0 && --t.gate == 0) flush_notes();
    if (--t.wait == 0) event_phase(t);
  }
  slide_phase(t);
  ++track_set.current_channel;
}
