#pragma once
// The sequencer's data: the Stream byte code, the TrackState of one track,
// the TrackSet of eight tracks with the state they share, NoteMemory, the
// idle Stream, and the operations that put a track on a Stream.

#include <cstdint>

#include "mididrv/variant.h"

// A position in the program's writable block of Streams. Null as a restart
// point means "none: restart at the Stream's own start".
using Position = std::uint8_t*;

// --- Stream byte code ------------------------------------------------------
// An event starts with a command byte or is a note event of two bytes: note
// number (0 = rest) and duration in ticks (0 = end of the track).
#if SAMPLER_HAS_FINE_BEND
inline constexpr std::uint8_t CMD_MODULATION = 0xF0;    // value: controller 1
inline constexpr std::uint8_t CMD_FINE_MODE = 0xF1;     // flag: 14-bit bends
inline constexpr std::uint8_t FIRST_COMMAND_BYTE = 0xF0;
#else
inline constexpr std::uint8_t FIRST_COMMAND_BYTE = 0xF2;
#endif
inline constexpr std::uint8_t CMD_RANDOM = 0xF2;        // n, choices…, offset: write a choice
inline constexpr std::uint8_t CMD_PAN_SLIDE = 0xF3;     // period, step
inline constexpr std::uint8_t CMD_PAN = 0xF4;           // value: controller 10
inline constexpr std::uint8_t CMD_CHORD = 0xF5;         // n, notes…, duration
inline constexpr std::uint8_t CMD_VOLUME = 0xF6;        // value: controller 7
inline constexpr std::uint8_t CMD_BEND = 0xF7;          // value: pitch bend high byte
inline constexpr std::uint8_t CMD_VOLUME_SLIDE = 0xF8;  // period, step
inline constexpr std::uint8_t CMD_VELOCITY = 0xF9;      // value
inline constexpr std::uint8_t CMD_BEND_SLIDE = 0xFA;    // period (or delay), step, count
inline constexpr std::uint8_t CMD_ARTICULATION = 0xFB;  // ticks released early (signed)
inline constexpr std::uint8_t CMD_PROGRAM = 0xFC;       // program change
inline constexpr std::uint8_t CMD_RESTART = 0xFD;       // jump to the restart point
inline constexpr std::uint8_t CMD_LOOP_OUTER = 0xFE;    // count
inline constexpr std::uint8_t CMD_LOOP_INNER = 0xFF;    // count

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
inline constexpr int CHANNEL_COUNT = 16;
inline constexpr int NOTE_SLOTS = 4;
inline constexpr std::uint8_t EMPTY_SLOT = 0xFF;

// Per channel four note slots, filled from the first upward with no gaps.
struct NoteMemory {
  std::uint8_t slots[CHANNEL_COUNT][NOTE_SLOTS];
};

inline constexpr std::uint8_t GUARD_OPEN = 0xFF;  // the tick may step the tracks
inline constexpr std::uint8_t GUARD_HELD = 0x00;  // a foreground writer owns them

// The eight tracks and what the sequencer shares between them, written by
// the tick and by foreground writers under `guard`.
struct TrackSet {
  TrackState tracks[TRACK_COUNT];
  std::uint8_t guard;            // GUARD_OPEN normally; 0 while the foreground rewrites
  std::uint8_t current_channel;  // channel of the track being stepped
  NoteMemory note_memory;
  std::uint8_t last_status;      // running-status cache; 0 = none
  std::uint8_t event_taken;      // a chord was this tick's event
};

extern TrackSet track_set;

// The TrackSet as it is at load: every track idle with all fields 0, the
// guard held, NoteMemory empty.
TrackSet loaded_track_set();

// Returns a track to neutral settings and ends it.
#if SAMPLER_HAS_FINE_BEND
inline constexpr int IDLE_STREAM_SIZE = 13;
#else
inline constexpr int IDLE_STREAM_SIZE = 18;
#endif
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
