#pragma once
// The built-in synthesizer as the host drives it: timestamped MIDI messages
// in, blocks of stereo audio out, each message sounding at its own time to
// the sample. The host moves the blocks to an audio device or a file; the
// synthesizer knows neither, nor the virtual PC.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "synth/voice_engine.h"

namespace synth {

// Where the default SoundFont is: FluidR3_GM.sf2 when it is installed,
// else TimGM6mb.sf2; empty when neither is.
std::string default_soundfont();

class Synthesizer {
 public:
  // A synthesizer with the FluidSynth engine on `soundfont`, at
  // `sample_rate` frames a second. Throws std::runtime_error with a message
  // for the user when the SoundFont cannot be loaded.
  Synthesizer(const std::string& soundfont, int sample_rate);
  // The same with any engine (a fake one in tests).
  Synthesizer(std::unique_ptr<VoiceEngine> engine, int sample_rate);
  ~Synthesizer();

  int sample_rate() const;

  // Queues one whole message (as midi::Parser returns it) to sound at
  // `time_us` µs after time 0, plus the latency. Times never go back.
  // Called by the producer (the machine's thread) while another thread may
  // be in render(): safe without a lock of the caller's.
  void queue(std::uint64_t time_us, std::span<const std::uint8_t> message);

  // Frames between a message's time and the frame where it sounds: 0 for a
  // file, whose frame 0 is time 0; a live output sets its buffer's length.
  // Set before the first render().
  void set_latency_frames(std::uint64_t frames);

  // Renders the next `frames` frames, interleaved left/right, into `out`
  // (2 × frames floats), sounding every queued message due in them at its
  // frame. Called by one thread at a time (the audio thread, or the host
  // in step with the virtual clock for a file).
  void render(float* out, std::size_t frames);

  // Frames rendered so far: the position of the next render().
  std::uint64_t frames_rendered() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace synth
