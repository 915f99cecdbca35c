#pragma once
// The host's audio outputs: a live stream on JACK (through libjack),
// PulseAudio or ALSA (through RtAudio), and a WAV, FLAC or Ogg file (through libsndfile). They
// only open the device or the file and move blocks of stereo float frames;
// what is in the blocks is the render source's business.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/host_error.h"

namespace host {

// Fills `frames` stereo frames, interleaved left/right (2 × frames floats),
// in [-1, 1]. A live output calls it on its audio thread, one block at a
// time; it must not block.
using RenderBlock = std::function<void(float* interleaved, std::size_t frames)>;

// The live outputs --audio names: auto tries JACK, then PulseAudio, then ALSA.
enum class LiveAudioKind { automatic, jack, pulse, alsa };

// A stream that is running: opened by open_live_audio, calling its render
// source on its own thread until close().
class LiveAudioOutput {
 public:
  struct Impl;
  explicit LiveAudioOutput(std::unique_ptr<Impl> impl);
  // Closes the stream as close() does.
  ~LiveAudioOutput();
  LiveAudioOutput(const LiveAudioOutput&) = delete;
  LiveAudioOutput& operator=(const LiveAudioOutput&) = delete;

  // "JACK", "PulseAudio" or "ALSA", also after close().
  const std::string& api_name() const;
  // Frames a second the stream runs at.
  unsigned sample_rate() const;
  // Frames in each block the stream asks for: its latency.
  unsigned buffer_frames() const;
  // Frames handed to the stream so far, and the stream's time in seconds at
  // the start of the last block, as the audio system counts it. Safe from
  // any thread, also after the output went away.
  std::uint64_t frames_played() const;
  double stream_time_s() const;
  // Why the output went away (the JACK server stopped, a device error), or
  // nothing while it plays. The audio system's thread only records it:
  // telling the user is for the owner, on its own thread, when it asks.
  // Safe from any thread.
  std::optional<std::string> gone() const;
  // Stops the stream and lets the audio system go; render is not called
  // once it returns. A server that died is not waited for, and one that
  // stopped running its cycles for half a second at most. Called from the
  // thread that opened it; again, it does nothing.
  void close();

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens a live stream of `kind` on the system's default output device, two
// channels of 32-bit float, at `sample_rate_hint` frames a second where the
// device takes it (a JACK server has its own rate), and starts it calling
// `render`. `client_name` names the stream where the system shows it
// (JACK's client). When nothing opens, an audio error whose message is what
// each audio system tried said, for the user ("no JACK server, no
// PulseAudio, no ALSA device"). libjack, alsa-lib and RtAudio write nothing on standard
// error, and no JACK server is started. Called from the host's thread.
Result<std::unique_ptr<LiveAudioOutput>> open_live_audio(LiveAudioKind kind, RenderBlock render,
                                                         unsigned sample_rate_hint,
                                                         const std::string& client_name = "sampler");

// A sound file being written: WAV (16-bit PCM), FLAC (16-bit) or Ogg Vorbis,
// stereo, the format chosen by the name's extension. Used from one thread.
class AudioFileWriter {
 public:
  // Creates or truncates `path` for `sample_rate` frames a second. An output
  // error of one line naming the file when the extension is none of .wav,
  // .flac, .ogg (any case) or the file cannot be opened.
  static Result<std::unique_ptr<AudioFileWriter>> open(const std::string& path, unsigned sample_rate);
  // Closes the file, ignoring a failure: call close() to hear of it.
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Appends `frames` stereo frames, interleaved, clipped to [-1, 1]. Returns
  // one line naming the file when they cannot all be written (a full disk);
  // from then on the file is not written to.
  std::optional<std::string> write(const float* interleaved, std::size_t frames);
  // Finishes the file (its header, the last compressed pages). Returns one
  // line naming the file when that fails. Again, it does nothing.
  std::optional<std::string> close();

 private:
  struct File;
  AudioFileWriter(std::string path, std::unique_ptr<File> file);

  std::string path_;
  std::unique_ptr<File> file_;
  bool failed_ = false;
};

}  // namespace host
