#pragma once
// What the MT-32 model asks of the General MIDI synthesizer behind it. The
// model has done the MT-32's part (channel map, patches, key shift, the pan
// direction, levels); the engine only sounds General MIDI. Every call comes
// from the thread that renders, between two render() calls, so an engine
// needs no lock.

#include <cstddef>

namespace synth {

// The engine's channels: General MIDI's sixteen; the model chooses them.
inline constexpr int ENGINE_CHANNELS = 16;
// The bank of a program change that selects the drum kits.
inline constexpr int DRUM_BANK = 128;

class VoiceEngine {
 public:
  virtual ~VoiceEngine() = default;

  // key and velocity 0..127; a velocity of 0 is not used (note_off is).
  virtual void note_on(int channel, int key, int velocity) = 0;
  virtual void note_off(int channel, int key) = 0;
  // General MIDI meaning: 1 modulation, 7 volume, 10 pan (0 left .. 127
  // right), 11 expression, 64 hold, 91 reverb send, 121 reset all
  // controllers, 123 all notes off. Values 0..127.
  virtual void control_change(int channel, int controller, int value) = 0;
  // `bank` 0 for the melodic sounds, DRUM_BANK for a drum kit; program
  // 0..127.
  virtual void program_change(int channel, int bank, int program) = 0;
  // 14 bits, 8192 the centre.
  virtual void pitch_bend(int channel, int value) = 0;
  // Full deflection of the bend, in semitones (0..24).
  virtual void pitch_bend_range(int channel, int semitones) = 0;
  // Fine tuning of the channel in cents (-50..+50).
  virtual void fine_tune(int channel, int cents) = 0;
  // Whether the channel plays drum kits (General MIDI channel 10 does).
  virtual void set_drums(int channel, bool drums) = 0;
  // The whole output's gain, 0.0 (silent) .. 1.0 (full).
  virtual void master_gain(float gain) = 0;
  // The one global reverb: `room` 0..1 (its size and time), `level` 0..1
  // (its wet level); level 0 turns it off.
  virtual void reverb(float room, float level) = 0;
  // Every voice stops at once, as after a reset.
  virtual void all_sound_off() = 0;
  // Back to the state the engine was made in: no voice, no effect still
  // ringing, every channel, the gain and the reverb as they were, so that
  // what it renders next is what a new engine would render. For whoever
  // renders one piece after another on one engine.
  virtual void reset() = 0;

  // Adds `frames` frames of the engine's sound to the two channels'
  // buffers (which the caller has cleared or filled with something else
  // to mix with), at the sample rate the engine was made for.
  virtual void render(float* left, float* right, std::size_t frames) = 0;
  // The same with the engine's own reverb left out, for a reverb outside
  // it: each channel is added dry into the two channels, and its mono sum
  // times the channel's reverb send (CC 91 of 127) into `send`. An engine
  // that cannot tell its channels apart sends nothing.
  virtual void render_dry(float* left, float* right, float* /*send*/, std::size_t frames) {
    render(left, right, frames);
  }
};

}  // namespace synth
