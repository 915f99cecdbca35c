#include "catalog/tones.h"

#include "hardware/hardware.h"
#include "mididrv/mpu_port.h"
#include "mididrv/sequencer.h"
#include "mididrv/tracks.h"

namespace {

constexpr std::uint8_t TONE_PROGRAM_CHANGE = MIDI_PROGRAM_CHANGE + TONE_CHANNEL;  // 0xC7
constexpr std::uint8_t TONE_NOTE_ON = MIDI_NOTE_ON + TONE_CHANNEL;                // 0x97
constexpr std::uint8_t STEPPED_TONE_PROGRAM = 0;
// The channels of tracks 0 to 5, whose notes pause_music silences; channel 7
// (track 6) only loses its volume, and channel 9 (track 7) is treated like
// the first six.
constexpr int PAUSED_TRACKS = 6;
constexpr std::uint8_t HELD_CHANNEL = TRACK_CHANNELS[6];
constexpr std::uint8_t RHYTHM_TRACK = 7;

// Holds the guard clear while the foreground writes MIDI bytes, so that the
// tick puts no track output between them, and gives it back its value.
class GuardHeld {
 public:
  GuardHeld() : saved_(track_set.guard) { track_set.guard = GUARD_HELD; }
  ~GuardHeld() { track_set.guard = saved_; }
  GuardHeld(const GuardHeld&) = delete;
  GuardHeld& operator=(const GuardHeld&) = delete;

 private:
  std::uint8_t saved_;
};

// A status byte, always written (these messages do not lean on whatever
// status the tracks left), and recorded in the running-status cache so that
// the tracks' next message carries its own status when it differs. The
// messages after it under the same status go without one (running status).
void status(std::uint8_t byte) {
  mpu_put(byte);
  track_set.last_status = byte;
}

void tone_program(std::uint8_t program) {
  status(TONE_PROGRAM_CHANGE);
  mpu_put(program);
}

void tone_note_on(std::uint8_t note, std::uint8_t velocity) {
  status(TONE_NOTE_ON);
  mpu_put(note);
  mpu_put(velocity);
}

std::uint8_t control_change(std::uint8_t channel) {
  return static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE + channel);
}

// Volume 0 and all notes off under one status byte.
void silence_channel(std::uint8_t channel) {
  status(control_change(channel));
  mpu_put(CC_VOLUME);
  mpu_put(0);
  mpu_put(CC_ALL_NOTES_OFF);
  mpu_put(0);
}

void channel_volume(std::uint8_t channel, std::uint8_t volume) {
  status(control_change(channel));
  mpu_put(CC_VOLUME);
  mpu_put(volume);
}

}  // namespace

void hold_tone_on(START_ROUTINE_PARAMS) {
  const GuardHeld held;
  tone_program(HOLD_TONE_PROGRAM);
  tone_note_on(HOLD_TONE_NOTE, HOLD_TONE_VELOCITY);
}

void hold_tone_off(START_ROUTINE_PARAMS) {
  const GuardHeld held;
  tone_note_on(HOLD_TONE_NOTE, 0);
}

void ship_tone_on(std::uint8_t program) {
  const GuardHeld held;
  tone_sounding = 1;
  tone_program(program);
  tone_note_on(SHIP_TONE_NOTE, TONE_VELOCITY);
}

void ship_tone_off(START_ROUTINE_PARAMS) {
  const GuardHeld held;
  tone_sounding = 0;
  tone_note_on(SHIP_TONE_NOTE, 0);
}

void stepped_tone(std::int16_t base, std::uint16_t step) {
  const GuardHeld held;
  const auto k = static_cast<std::int16_t>(step);
  tone_base = base;
  tone_step = k;
  if (k == 0) {
    if (tone_note != NO_TONE_NOTE) tone_note_on(static_cast<std::uint8_t>(tone_note), 0);
    tone_note = NO_TONE_NOTE;
    tone_base = -1;
  } else if (tone_base == previous_base && k == previous_step) {
    // The same note again: nothing to send.
  } else {
    if (previous_step == 0) tone_program(STEPPED_TONE_PROGRAM);
    // The release of the held note and the new note share one status byte.
    status(TONE_NOTE_ON);
    if (tone_note != NO_TONE_NOTE) {
      mpu_put(static_cast<std::uint8_t>(tone_note));
      mpu_put(0);
    }
    tone_note = static_cast<std::int16_t>(base + 2 * k);
    mpu_put(static_cast<std::uint8_t>(tone_note));
    mpu_put(TONE_VELOCITY);
  }
  previous_step = k;
  previous_base = tone_base;
}

void pause_music(START_ROUTINE_PARAMS) {
  // Cleared and left clear: the tick steps no track until resume_music.
  track_set.guard = GUARD_HELD;
  for (int t = 0; t < PAUSED_TRACKS; ++t) silence_channel(TRACK_CHANNELS[t]);
  // Channel 7's notes are held tones (catalog/tones.h): only its volume goes.
  channel_volume(HELD_CHANNEL, 0);
  silence_channel(TRACK_CHANNELS[RHYTHM_TRACK]);
}

void resume_music(START_ROUTINE_PARAMS) {
  track_set.guard = GUARD_HELD;
  for (int t = 0; t < PAUSED_TRACKS; ++t) channel_volume(TRACK_CHANNELS[t], track_set.tracks[t].volume);
  // Not track 6's volume: channel 7 stays silent until its Stream sets a
  // volume again or all_sound_off resets it.
  channel_volume(HELD_CHANNEL, 0);
  channel_volume(TRACK_CHANNELS[RHYTHM_TRACK], track_set.tracks[RHYTHM_TRACK].volume);
  track_set.guard = GUARD_OPEN;
}
