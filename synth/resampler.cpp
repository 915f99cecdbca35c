#include "synth/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

namespace synth {
namespace {

constexpr int LOWEST_RATE = 1000;
constexpr int HIGHEST_RATE = 768000;

// The largest request handed to the library in one call. render() cuts
// longer ones into pieces this size: the same samples, and never more
// than the warm-up has grown the library's buffers for.
constexpr std::size_t OUTPUT_PIECE_FRAMES = 4096;

// The library's settings, chosen for live audio from a 32 kHz source (the
// figures are lookahead_frames() and synth_bench's, from 32 kHz):
//
// - SOXR_HQ, its "high quality" recipe (20-bit precision): flat within
//   0.01 dB to 91% of the input's Nyquist frequency (14.6 kHz from 32 kHz)
//   and images of the input's band rejected by more than 120 dB (about
//   139 dB measured), below anything audible in float audio. The 24- and
//   28-bit recipes buy rejection nobody hears with longer filters, so more
//   latency.
// - SOXR_MINIMUM_PHASE: a linear-phase filter rings up to 1.6 ms before
//   each attack, which smears the onset of a drum hit or a plucked note;
//   a minimum-phase one rings only after it. Its peak still lands on the
//   right frame (the library takes the delay out), and its shorter delay
//   lets the source run less far ahead: 215 input frames instead of 308
//   to 48 kHz, 379 instead of 477 to 44.1 kHz.
// - Transforms of 2^8 points, the smallest the library allows, for both
//   its small and its large blocks: with its defaults (2^10 and 2^17) the
//   source runs 557 input frames (17 ms) ahead to 48 kHz, a delay a live
//   player hears; with 2^8, 215 (6.7 ms), for a quarter less speed (840
//   times real time instead of 1090).
// - One thread: the audio thread must not wait on a pool of others.
// - Input in blocks of at most INPUT_BLOCK_FRAMES, so that a long request
//   does not make the source render far ahead of the output.
soxr_quality_spec_t quality() { return soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0); }

soxr_runtime_spec_t runtime() {
  soxr_runtime_spec_t settings = soxr_runtime_spec(1);
  settings.log2_min_dft_size = 8;
  settings.log2_large_dft_size = 8;
  return settings;
}

}  // namespace

struct Resampler::Soxr {
  soxr_t handle = nullptr;
  ~Soxr() { soxr_delete(handle); }
};

Resampler::Resampler(int input_rate, int output_rate, Source source, unsigned channels)
    : input_rate_(input_rate), output_rate_(output_rate), channels_(channels), source_(std::move(source)) {
  if (channels == 0 || channels > MAX_CHANNELS) {
    throw std::invalid_argument(std::to_string(channels) + " channels is outside 1.." + std::to_string(MAX_CHANNELS));
  }
  for (const int rate : {input_rate, output_rate}) {
    if (rate < LOWEST_RATE || rate > HIGHEST_RATE) {
      throw std::invalid_argument("a sample rate of " + std::to_string(rate) + " Hz is outside " +
                                  std::to_string(LOWEST_RATE) + ".." + std::to_string(HIGHEST_RATE));
    }
  }
  if (passes_through()) return;
  input_block_.assign(channels_ * INPUT_BLOCK_FRAMES, 0.0f);
  dropped_block_.assign(channels_ * OUTPUT_PIECE_FRAMES, 0.0f);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = quality();
  const soxr_runtime_spec_t run = runtime();
  soxr_error_t error = nullptr;
  soxr_ = std::make_unique<Soxr>();
  soxr_->handle = soxr_create(input_rate, output_rate, channels, &error, &io, &q, &run);
  if (error == nullptr) error = connect_input();
  if (error != nullptr) {
    throw std::runtime_error("cannot resample from " + std::to_string(input_rate) + " Hz to " +
                             std::to_string(output_rate) + " Hz: " + error);
  }
  warm_up();
}

Resampler::~Resampler() = default;

const char* Resampler::connect_input() {
  return soxr_set_input_fn(soxr_->handle, &Resampler::pull, this, INPUT_BLOCK_FRAMES);
}

std::size_t Resampler::pull(void* self, const void** data, std::size_t frames) {
  auto& r = *static_cast<Resampler*>(self);
  frames = std::min(frames, INPUT_BLOCK_FRAMES);
  const std::size_t silent =
      r.library_input_ >= r.source_start_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(frames, r.source_start_ - r.library_input_));
  std::fill_n(r.input_block_.begin(), r.channels_ * silent, 0.0f);
  if (silent < frames) {
    r.source_(r.input_block_.data() + r.channels_ * silent, frames - silent);
    r.input_frames_ += frames - silent;
  }
  r.library_input_ += frames;
  *data = r.input_block_.data();
  return frames;
}

void Resampler::take(float* out, std::size_t frames) {
  while (frames > 0) {
    const std::size_t piece = std::min(frames, OUTPUT_PIECE_FRAMES);
    const std::size_t done = soxr_output(soxr_->handle, out, piece);
    if (done == 0) {
      // The library has failed (it only stops early on an error): silence
      // rather than a stalled audio thread.
      std::fill_n(out, channels_ * frames, 0.0f);
      library_output_ += frames;
      return;
    }
    out += channels_ * done;
    frames -= done;
    library_output_ += done;
  }
}

void Resampler::render(float* out, std::size_t frames) {
  if (passes_through()) {
    source_(out, frames);
    input_frames_ += frames;
    output_frames_ += frames;
    return;
  }
  while (frames_to_drop_ > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(frames_to_drop_, OUTPUT_PIECE_FRAMES));
    take(dropped_block_.data(), piece);
    frames_to_drop_ -= piece;
  }
  take(out, frames);
  output_frames_ += frames;
}

std::uint64_t Resampler::input_frames_for(std::uint64_t output_frames) const {
  if (passes_through()) return output_frames;
  const auto in = static_cast<std::uint64_t>(input_rate_);
  const auto out = static_cast<std::uint64_t>(output_rate_);
  // Whole output seconds first, so that the product never overflows.
  return output_frames / out * in + output_frames % out * in / out;
}

void Resampler::warm_up() {
  // The library sizes some buffers on first use and grows others as they
  // fill: blocks of one frame, of an input block and of a whole piece, on
  // silence, reach every size render() can ask for. The library asks for
  // input only when it needs more, in blocks of up to what the request
  // needs (at most INPUT_BLOCK_FRAMES): asked for one frame at a time it
  // holds the least it can, and no request makes it hold more than an
  // input block beyond that.
  library_input_ = 0;
  library_output_ = 0;
  source_start_ = UINT64_MAX;
  std::uint64_t least_ahead = 0;
  const std::pair<std::size_t, std::size_t> passes[] = {
      {1, 8192}, {INPUT_BLOCK_FRAMES, 8192}, {OUTPUT_PIECE_FRAMES, 4 * OUTPUT_PIECE_FRAMES}};
  for (const auto& [block, frames] : passes) {
    for (std::size_t done = 0; done < frames; done += block) {
      take(dropped_block_.data(), block);
      if (block == 1) least_ahead = std::max(least_ahead, library_input_ - input_frames_for(library_output_));
    }
  }
  lookahead_frames_ = static_cast<std::size_t>(least_ahead) + INPUT_BLOCK_FRAMES - 1;
  // The source starts on the first input frame from here that falls on a
  // whole output frame, so that its frame i sounds at output frame
  // i × output_rate / input_rate exactly; the library's output before
  // that frame's output frame is silence and ringing, dropped.
  const auto in = static_cast<std::uint64_t>(input_rate_);
  const auto out = static_cast<std::uint64_t>(output_rate_);
  const std::uint64_t common = std::gcd(in, out);
  const std::uint64_t in_period = in / common;
  const std::uint64_t periods = (library_input_ + in_period - 1) / in_period;
  source_start_ = periods * in_period;
  frames_to_drop_ = periods * (out / common) - library_output_;
}

void Resampler::reset() {
  output_frames_ = 0;
  input_frames_ = 0;
  if (passes_through()) return;
  // Clearing forgets the input function, and shrinks the buffers back.
  soxr_error_t error = soxr_clear(soxr_->handle);
  if (error == nullptr) error = connect_input();
  if (error != nullptr) {
    throw std::runtime_error(std::string("cannot reset the resampler: ") + error);
  }
  warm_up();
}

}  // namespace synth
