#pragma once
// A streaming resampler between the synthesizer's own rate and the
// rate an audio device or file runs at, for a renderer that is pulled: the
// caller asks for output frames, and the resampler asks its source for the
// input frames they need. Built on libsoxr (high quality, minimum phase,
// small transforms: see resampler.cpp for the settings and their reasons).
// Equal rates pass the source straight through, untouched.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace synth {

class Resampler {
 public:
  // Fills `frames` frames, their channels interleaved (channels × frames
  // floats), with the source's next audio at the input rate, overwriting
  // what is there.
  using Source = std::function<void(float* interleaved, std::size_t frames)>;

  // The most input frames the source is asked for at once when the rates
  // differ (with equal rates it is asked for what render() is asked for).
  // Small, so that the source runs little ahead of the output.
  static constexpr std::size_t INPUT_BLOCK_FRAMES = 64;

  // Resamples from `input_rate` to `output_rate` frames a second (both
  // 1000..768000), pulling from `source`. Everything the resampler needs is
  // allocated here, and the library's own buffers are grown to their
  // working size on silence, so that render() never allocates (the
  // source's start follows that silence, with the output before it
  // dropped, so it sounds as from a fresh resampler). Throws
  // std::invalid_argument for a rate out of range, std::runtime_error when
  // the library cannot make the resampler.
  // `channels` (1..MAX_CHANNELS, two by default: left and right) are
  // interleaved in the source's frames and in the output's.
  Resampler(int input_rate, int output_rate, Source source, unsigned channels = 2);
  static constexpr unsigned MAX_CHANNELS = 8;
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  int input_rate() const { return input_rate_; }
  int output_rate() const { return output_rate_; }
  unsigned channels() const { return channels_; }
  // Whether the rates are equal, so that render() is the source itself.
  bool passes_through() const { return input_rate_ == output_rate_; }

  // Writes the next `frames` output frames, interleaved, into `out`
  // (channels × frames floats), calling the source as often as they need.
  // Any block size gives the same samples. Output frame n is the input at
  // time n / output_rate: the filter's delay is taken out, so the input's
  // frame i sounds at output frame i × output_rate / input_rate. Called by
  // one thread at a time (the audio thread, or the host for a file);
  // neither allocates nor locks. The first call after making or reset()
  // also renders and drops the output before the source's start, up to
  // the lookahead and one output period of the two rates (441 frames to
  // 44.1 kHz) more.
  void render(float* out, std::size_t frames);

  // Output frames rendered so far: the position of the next render().
  std::uint64_t frames_rendered() const { return output_frames_; }
  // Input frames the source has rendered so far.
  std::uint64_t input_frames_rendered() const { return input_frames_; }

  // The input frames that lie before output position `output_frames`:
  // floor(output_frames × input_rate / output_rate), exact at any length.
  // Tells a renderer which input frame is heard at an output frame.
  std::uint64_t input_frames_for(std::uint64_t output_frames) const;

  // How far the source may run ahead of what has been output: after any
  // render(), input_frames_rendered() − input_frames_for(frames_rendered())
  // is at most this many input frames (0 when passing through). A live
  // output adds it to its latency, since a message must be queued before
  // the source renders its frame, that many frames before it is heard.
  std::size_t lookahead_frames() const { return lookahead_frames_; }

  // Back to the state the resampler was made in: nothing buffered, both
  // positions 0, so that what it renders next is what a new one would.
  // For whoever renders one piece after another; not from the audio
  // thread while it plays (the library rebuilds its buffers and warms up
  // again, which allocates and takes about 2 ms).
  void reset();

 private:
  struct Soxr;

  // The library's input function: points `*data` at its next `frames`
  // input frames (silence before the source's start) and returns how many.
  static std::size_t pull(void* self, const void** data, std::size_t frames);
  // Makes pull() the library's input; its error, or null.
  const char* connect_input();
  // Takes `frames` frames from the library into `out`.
  void take(float* out, std::size_t frames);
  // Runs the library on silence in blocks of every size render() may ask
  // for, measuring the lookahead, and places the source's start after it.
  void warm_up();

  int input_rate_;
  int output_rate_;
  unsigned channels_;
  Source source_;
  std::unique_ptr<Soxr> soxr_;
  // Where the source renders the block the library asks for.
  std::vector<float> input_block_;
  // Where the library's output before the source's start is dropped.
  std::vector<float> dropped_block_;
  // The library's own positions: frames given to it and taken from it,
  // silence included.
  std::uint64_t library_input_ = 0;
  std::uint64_t library_output_ = 0;
  // The library's input frame that is the source's frame 0, and the output
  // frames still to drop before the library's output frame that is heard
  // as output frame 0.
  std::uint64_t source_start_ = 0;
  std::uint64_t frames_to_drop_ = 0;
  std::uint64_t output_frames_ = 0;
  std::uint64_t input_frames_ = 0;
  std::size_t lookahead_frames_ = 0;
};

}  // namespace synth
