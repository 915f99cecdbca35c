#pragma once
// The built-in synthesizer as the host drives it: timestamped MIDI messages
// in, blocks of stereo audio out, each message sounding at its own time to
// the sample. The host moves the blocks to an audio device or a file; the
// synthesizer knows neither, nor the virtual PC.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "synth/message_target.h"
#include "synth/voice_engine.h"

namespace synth {

// Where the default SoundFont is: the system's default General MIDI
// SoundFont (Debian's default-GM.sf2, then default-GM.sf3), else Fluid R3
// (FluidR3_GM.sf2, then FluidR3Mono_GM.sf3), else TimGM6mb.sf2, as the
// file's own path (an alternative's link resolved); empty when none is
// installed. Called by the host before the synthesizer is made.
std::string default_soundfont();

// The same lookup in the tree under `root` ("/" for the system's).
std::string installed_soundfont(const std::string& root);

// The SoundFont the set-up installs (TimGM6mb.sf2), or empty when it is not
// there: the samples PCM partials play when those of the SoundFont in use
// cannot be read.
std::string setup_soundfont();

// The FluidSynth engine on `soundfont` at `sample_rate` frames a second,
// a file that soundfont_error() (fluid_engine.h) has found whole: the host
// checks it once, before a run. Throws std::runtime_error with a line for
// the user when FluidSynth cannot load it even so.
std::unique_ptr<VoiceEngine> make_fluid_engine(const std::string& soundfont, int sample_rate);

// Makes what stands in front of the engine and plays the messages on it:
// the MT-32 model, or something simpler in tests.
using ModelFactory = std::function<std::unique_ptr<MessageTarget>(VoiceEngine& engine)>;

class Synthesizer {
 public:
  // Renders through `engine`, with `model(engine)` taking the messages, at
  // `sample_rate` frames a second.
  Synthesizer(std::unique_ptr<VoiceEngine> engine, const ModelFactory& model, int sample_rate);
  ~Synthesizer();

  int sample_rate() const;

  // Queues one whole message (as midi::Parser returns it) to sound at
  // `time_us` µs after time 0, plus the latency. Times never go back.
  // Called by the producer (the machine's thread) while another thread may
  // be in render(): safe without a lock of the caller's, and never waits.
  // The queue holds minutes of MIDI at the wire's rate; a message that
  // finds it full, or is longer than a 64 KiB SysEx, is dropped and
  // counted.
  void queue(std::uint64_t time_us, std::span<const std::uint8_t> message);

  // Messages queue() has dropped so far. Safe from any thread.
  std::uint64_t dropped_messages() const;

  // Where messages sound: one queued at `time_us` sounds at frame
  // (time_us - origin_us) × rate / 10^6 + latency_frames, or at the start
  // of the next block when that frame has already been rendered. A file
  // keeps 0 and 0 (its frame 0 is time 0); a live output sets the virtual
  // time at which its stream started and its buffer's length, and may set
  // them again at any time to follow a sound card's clock that drifts from
  // the host's. Safe from any thread.
  void set_timeline(std::uint64_t origin_us, std::uint64_t latency_frames);

  // Renders the next `frames` frames, interleaved left/right, into `out`
  // (2 × frames floats), sounding every queued message due in them at its
  // frame. Called by one thread at a time (the audio thread, or the host
  // in step with the virtual clock for a file). Neither allocates nor
  // waits for the producer.
  void render(float* out, std::size_t frames);

  // Frames rendered so far: the position of the next render().
  std::uint64_t frames_rendered() const;

  // How many frames ahead of its output the synthesizer takes messages in:
  // a message must be queued by the time frames_rendered() reaches its
  // frame less this, or it sounds late. 0 unless the model's own voices
  // run at a rate other than the output's, when the resampler between
  // them needs their sound that far ahead (about 9 ms at 48 kHz). A file
  // is rendered this far behind the messages; a live output adds it to
  // its latency.
  std::uint64_t lookahead_frames() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace synth
