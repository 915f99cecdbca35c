#pragma once
// The General MIDI voice engine on FluidSynth: one synth object, no audio or
// MIDI driver of its own, rendering into the caller's buffers. Made through
// make_fluid_engine() (synthesizer.h); nothing outside synth/ sees FluidSynth.

#include <cstddef>
#include <memory>
#include <string>

#include "synth/voice_engine.h"

namespace synth {

// Voices sounding at once; the oldest is stolen beyond it. The module
// sounds at most 32 notes, but a SoundFont's note is often two voices (a
// stereo pair, layered samples) and its releases ring on: 256 leaves
// nothing audible stolen even with the larger General MIDI SoundFonts, and
// a voice that is not sounding costs nothing.
inline constexpr int FLUID_POLYPHONY = 256;
// FluidSynth's own gain at master_gain(1.0). Its default (0.2) leaves a dense
// piece far below full scale; this one keeps eight busy channels under it.
inline constexpr float FLUID_FULL_GAIN = 0.6f;

// Why `soundfont` cannot be loaded, in one line for the user ("cannot load
// the SoundFont PATH: why": missing, unreadable, not a SoundFont, or cut
// short), or empty when the file is a whole SoundFont. Reads the file's
// outline, not its samples, so the host checks the SoundFont once before a
// run, whether or not it renders; the engine trusts that check.
std::string soundfont_error(const std::string& soundfont);

class FluidEngine final : public VoiceEngine {
 public:
  // Loads `soundfont`, which soundfont_error() has passed, and sets the
  // channels up as General MIDI has them at power-on (channel 10 plays the
  // standard kit, the others piano). Throws std::runtime_error "cannot load
  // the SoundFont PATH: the file is damaged" when FluidSynth cannot load it
  // even so (a file changed since it was checked).
  FluidEngine(const std::string& soundfont, int sample_rate);
  ~FluidEngine() override;
  FluidEngine(const FluidEngine&) = delete;
  FluidEngine& operator=(const FluidEngine&) = delete;

  void note_on(int channel, int key, int velocity) override;
  void note_off(int channel, int key) override;
  void control_change(int channel, int controller, int value) override;
  // A program the SoundFont lacks falls back to the same program of bank 0,
  // a kit it lacks to the standard kit (0).
  void program_change(int channel, int bank, int program) override;
  void pitch_bend(int channel, int value) override;
  void pitch_bend_range(int channel, int semitones) override;
  void fine_tune(int channel, int cents) override;
  // Also selects the standard kit (drums) or the piano (melodic), so the
  // channel never plays a kit as a melody or the other way round.
  void set_drums(int channel, bool drums) override;
  void master_gain(float gain) override;
  void reverb(float room, float level) override;
  void all_sound_off() override;
  void reset() override;
  void render(float* left, float* right, std::size_t frames) override;
  void render_dry(float* left, float* right, float* send, std::size_t frames) override;

 private:
  struct Fluid;
  std::unique_ptr<Fluid> fluid_;
};

}  // namespace synth
