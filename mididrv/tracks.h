#pragma once
// The sequencer's data: the TrackState of one track, the TrackSet of eight
// tracks with the state they share, NoteMemory, the idle Stream, and the
// operations that put a track on a Stream.

#include <cstdint>
#include <span>

#include "formats/stream_code.h"
#include "hardware/hardware.h"
#include "mididrv/variant.h"

// A position in the program's writable block of Streams. Null as a restart
// point means "none: restart at the Stream's own start".
using Position = std::uint8_t*;

// A program's writable block of Streams, and the same bytes as they were
// built. The random-choice command (and sampler_b's catalog) write into the
// block while it plays.
struct StreamBlock {
  std::span<std::uint8_t> bytes;
  std::span<const std::uint8_t> built;
};
// Puts the block back as built. Foreground, with every track stopped.
void restore_stream_block(const StreamBlock& block);

// The Stream byte code is in formats/stream_code.h. This program's
// sequencer reads every byte from FIRST_COMMAND_BYTE up as a command.
inline constexpr std::uint8_t FIRST_COMMAND_BYTE =
    this_program::HAS_FINE_BEND ? FIRST_COMMAND_WITH_FINE_BEND : FIRST_COMMAND_WITHOUT_FINE_BEND;

// One track's interpreter state, fields in their original order.
struct TrackState {
  std::uint8_t wait;           // ticks until the next event; 0 = idle
  std::int8_t bend_step;       // per slide step; 0 = no bend slide
  std::int8_t volume_step;     // per slide step; 0 = no volume slide
  std::int8_t pan_step;        // per slide step; 0 = no pan slide
  std::uint8_t note;           // last note event's note (0 after a rest)
  std::uint8_t program;        // last CMD_PROGRAM
  std::uint8_t velocity;       // of the track's note-ons
  std::int8_t articulation;    // release this many ticks early; < 0 holds over
  std::uint8_t gate;           // ticks until the notes are released; 0 = none
  std::uint8_t volume_timer;   // ticks until the next volume step
  std::uint8_t bend_timer;     // ticks until the next 7-bit bend step
  std::uint8_t pan_timer;      // ticks until the next pan step
  std::uint8_t volume;         // controller 7 value
  std::uint8_t bend;           // 7-bit pitch bend, 64 = centre
  std::uint8_t pan;            // controller 10 value, 64 = centre
  std::uint8_t volume_period;  // ticks between volume steps (0 acts as 256)
  std::uint8_t bend_period;    // ticks between 7-bit bend steps (0 acts as 256)
  std::uint8_t pan_period;     // ticks between pan steps (0 acts as 256)
  std::uint8_t bend_count;     // ticks (7-bit) or steps (14-bit) the bend slide still runs
  Position stream_start;       // restart target when next_start is null
  Position position;           // next byte to read
  Position inner_start;
  Position outer_start;
  std::uint16_t inner_count;   // repeats left; 0 = not looping
  std::uint16_t outer_count;
  Position next_start;         // where CMD_RESTART continues; null = stream_start
#if SAMPLER_HAS_FINE_BEND
  std::uint16_t fine_bend;        // 14-bit pitch bend, 0x2000 = centre
  std::uint8_t fine_bend_delay;   // ticks before a 14-bit slide's first step
  std::uint8_t fine_mode;         // nonzero: bend commands and slides are 14-bit
#endif
};

inline constexpr int TRACK_COUNT = 8;
inline constexpr int CHANNEL_COUNT = MIDI_CHANNELS;
inline constexpr int NOTE_SLOTS = 4;
inline constexpr std::uint8_t EMPTY_SLOT = 0xFF;

// Per channel four note slots, filled from the first upward with no gaps;
// every slot empty at load.
struct NoteMemory {
  std::uint8_t slots[CHANNEL_COUNT][NOTE_SLOTS];
};
constexpr NoteMemory empty_note_memory() {
  NoteMemory memory{};
  for (auto& channel : memory.slots) {
    for (auto& slot : channel) slot = EMPTY_SLOT;
  }
  return memory;
}

inline constexpr std::uint8_t GUARD_OPEN = 0xFF;  // the tick may step the tracks
inline constexpr std::uint8_t GUARD_HELD = 0x00;  // a foreground writer owns them

// The eight tracks and what the sequencer shares between them, written by
// the tick and by foreground writers under `guard`. As at load: every track
// idle with all fields 0, the guard held, NoteMemory empty.
struct TrackSet {
  TrackState tracks[TRACK_COUNT]{};
  std::uint8_t guard = GUARD_HELD;   // GUARD_OPEN normally; 0 while the foreground rewrites
  std::uint8_t current_channel = 0;  // channel of the track being stepped
  NoteMemory note_memory = empty_note_memory();
  std::uint8_t last_status = 0;      // running-status cache; 0 = none
  std::uint8_t event_taken = 0;      // a chord was this tick's event
};

// The driver's TrackSet (in driver_state).
extern TrackSet& track_set;

// Returns a track to neutral settings and ends it.
inline constexpr int IDLE_STREAM_SIZE = this_program::IDLE_STREAM_CENTRES_PAN ? 18 : 13;
extern std::uint8_t IDLE_STREAM[IDLE_STREAM_SIZE];

// Puts `track` on the Stream at `stream`, to restart at `restart_point`
// (null: at `stream`). Its first event is read on the next tick. Foreground,
// under the guard; nothing is sent.
void start_track(TrackState& track, Position stream, Position restart_point);
// Puts `track` back to its stream_start. Foreground, under the guard. A
// track that was never started stays as it is.
void restart_track(TrackState& track);
// restart_track on one track each: catalog entries.
void restart_track_0();
void restart_track_1();
void restart_track_2();
void restart_track_3();
void restart_track_4();
void restart_track_5();
void restart_track_6();
void restart_track_7();
