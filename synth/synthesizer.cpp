#include "synth/synthesizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "synth/fluid_engine.h"
#include "synth/resampler.h"

namespace synth {
namespace {

// Where the default SoundFont is looked for, in this order: the system's
// own choice (the alternatives Debian's SoundFont packages register), then
// the Fluid R3 sets, then TimGM6mb, which the set-up installs.
constexpr const char* SOUNDFONTS[] = {
    "usr/share/sounds/sf2/default-GM.sf2",  "usr/share/sounds/sf3/default-GM.sf3",
    "usr/share/sounds/sf2/FluidR3_GM.sf2",  "usr/share/sounds/sf3/FluidR3Mono_GM.sf3",
    "usr/share/sounds/sf2/TimGM6mb.sf2",
};

// The queue between the producer and render(): records of a time, a length
// and the message's bytes, one after the other in a ring of bytes. The
// producer only advances `tail`, render() only `head`; both count bytes
// from the start and never wrap, so tail - head is what the ring holds.
constexpr std::size_t RING_BYTES = std::size_t{1} << 20;  // minutes of MIDI at the wire's rate
// The longest message the queue takes: a SysEx as long as midi::Parser
// lets through, with room for its F0 and F7.
constexpr std::size_t MAX_MESSAGE_BYTES = 64 * 1024 + 2;

struct RecordHeader {
  std::uint64_t time_us;
  std::uint32_t length;
};
constexpr std::size_t HEADER_BYTES = sizeof(std::uint64_t) + sizeof(std::uint32_t);

// Frames rendered per engine call at most, and per pass of render(): the
// size of the scratch buffers.
constexpr std::size_t CHUNK_FRAMES = 512;

constexpr std::uint64_t US_PER_SECOND = 1'000'000;

// Left, right and the reverb's send, a channel after the other.
class Planes {
 public:
  static constexpr std::size_t CHANNELS = 3;
  void resize(std::size_t frames) {
    frames_ = frames;
    data_.assign(CHANNELS * frames, 0.0f);
  }
  float* plane(std::size_t channel) { return data_.data() + channel * frames_; }
  float* left() { return plane(0); }
  float* right() { return plane(1); }
  float* send() { return plane(2); }
  // Silences the first `frames` frames of each channel.
  void clear(std::size_t frames) {
    for (std::size_t c = 0; c < CHANNELS; ++c) std::fill_n(plane(c), frames, 0.0f);
  }

 private:
  std::size_t frames_ = 0;
  std::vector<float> data_;
};

// A first-in first-out ring of frames of the three channels, sized once.
// Its owner never puts in more than it holds.
class Fifo {
 public:
  void resize(std::size_t frames) {
    capacity_ = std::max<std::size_t>(frames, 1);
    data_.assign(Planes::CHANNELS * capacity_, 0.0f);
  }
  void push(Planes& from, std::size_t frames) {
    for (std::size_t c = 0; c < Planes::CHANNELS; ++c) copy(from.plane(c), data_.data() + c * capacity_, write_, frames, true);
    write_ += frames;
  }
  // Takes the next `frames` frames; frames never put in are silence.
  void pop(Planes& to, std::size_t frames) {
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(write_ - read_, frames));
    for (std::size_t c = 0; c < Planes::CHANNELS; ++c) {
      float* out = to.plane(c);
      copy(out, data_.data() + c * capacity_, read_, held, false);
      std::fill(out + held, out + frames, 0.0f);
    }
    read_ += held;
  }
  // The same, interleaved.
  void pop_interleaved(float* out, std::size_t frames) {
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(write_ - read_, frames));
    for (std::size_t i = 0; i < held; ++i) {
      const std::size_t at = (read_ + i) % capacity_;
      for (std::size_t c = 0; c < Planes::CHANNELS; ++c) out[Planes::CHANNELS * i + c] = data_[c * capacity_ + at];
    }
    std::fill(out + Planes::CHANNELS * held, out + Planes::CHANNELS * frames, 0.0f);
    read_ += held;
  }

 private:
  // Copies `frames` frames between `linear` and the ring `ring` from its
  // frame `at` on, into the ring when `in`: in at most two pieces.
  void copy(float* linear, float* ring, std::uint64_t at, std::size_t frames, bool in) const {
    const std::size_t start = static_cast<std::size_t>(at % capacity_);
    const std::size_t first = std::min(frames, capacity_ - start);
    if (in) {
      std::copy_n(linear, first, ring + start);
      std::copy_n(linear + first, frames - first, ring);
    } else {
      std::copy_n(ring + start, first, linear);
      std::copy_n(ring, frames - first, linear + first);
    }
  }

  std::size_t capacity_ = 1;
  std::vector<float> data_;
  std::uint64_t read_ = 0;
  std::uint64_t write_ = 0;
};

}  // namespace

std::string installed_soundfont(const std::string& root) {
  for (const char* path : SOUNDFONTS) {
    const std::filesystem::path candidate = std::filesystem::path(root) / path;
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) continue;
    // An alternative is a link: name the file it stands for.
    const std::filesystem::path file = std::filesystem::canonical(candidate, error);
    return error ? candidate.string() : file.string();
  }
  return {};
}

std::string default_soundfont() { return installed_soundfont("/"); }

std::string setup_soundfont() {
  const std::filesystem::path path = std::filesystem::path("/") / SOUNDFONTS[std::size(SOUNDFONTS) - 1];
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? path.string() : std::string();
}

std::unique_ptr<VoiceEngine> make_fluid_engine(const std::string& soundfont, int sample_rate) {
  return std::make_unique<FluidEngine>(soundfont, sample_rate);
}

struct Synthesizer::Impl {
  std::unique_ptr<VoiceEngine> engine;
  std::unique_ptr<MessageTarget> model;
  std::uint64_t rate;

  // The ring; see RING_BYTES.
  std::vector<std::uint8_t> ring = std::vector<std::uint8_t>(RING_BYTES);
  alignas(64) std::atomic<std::uint64_t> head{0};
  alignas(64) std::atomic<std::uint64_t> tail{0};
  std::atomic<std::uint64_t> dropped{0};

  // The timeline, under a sequence count: odd while set_timeline() writes
  // it, so render() reads both halves of one setting or tries again.
  std::mutex timeline_writer;
  std::atomic<std::uint64_t> timeline_sequence{0};
  std::atomic<std::uint64_t> origin_us{0};
  std::atomic<std::uint64_t> latency_frames{0};

  std::atomic<std::uint64_t> rendered{0};

  // render()'s own: the message being fed.
  std::vector<std::uint8_t> message = std::vector<std::uint8_t>(MAX_MESSAGE_BYTES);

  // The model's own voices, if it has them, and where they are resampled
  // from their rate to the output's. The model then keeps the reverb of
  // the whole mix, and the engine renders dry beside its send.
  std::uint64_t voices_rate = 0;
  bool effects = false;
  std::unique_ptr<Resampler> resampler;

  // Messages are fed, and the engine and the voices rendered, up to
  // output frame `control`, which runs `lookahead` frames ahead of the
  // output, so that the resampler has the voices' frames it needs to
  // sound each one at its own output frame: the engine's sound waits in
  // `mixed` (its left, right and send at the output rate, frames
  // [rendered, control)), the voices' in `voiced` at their own rate until
  // the resampler takes them.
  std::uint64_t lookahead = 0;
  std::uint64_t control = 0;
  std::uint64_t voice_frames = 0;  // the voices' frames rendered
  Fifo mixed;
  Fifo voiced;

  // Scratch: a stretch of the engine (and of voices at the output rate),
  // a stretch of voices at their own rate, the resampler's interleaved
  // output, and the output's three channels.
  Planes engine_block;
  Planes voice_block;
  std::vector<float> resampled;
  Planes out_block;

  void copy_in(std::uint64_t at, const void* bytes, std::size_t count) {
    const std::size_t start = at % RING_BYTES;
    const std::size_t first = std::min(count, RING_BYTES - start);
    std::memcpy(ring.data() + start, bytes, first);
    std::memcpy(ring.data(), static_cast<const std::uint8_t*>(bytes) + first, count - first);
  }

  void copy_out(std::uint64_t at, void* bytes, std::size_t count) const {
    const std::size_t start = at % RING_BYTES;
    const std::size_t first = std::min(count, RING_BYTES - start);
    std::memcpy(bytes, ring.data() + start, first);
    std::memcpy(static_cast<std::uint8_t*>(bytes) + first, ring.data(), count - first);
  }

  bool push(std::uint64_t time_us, std::span<const std::uint8_t> bytes) {
    const std::uint64_t at = tail.load(std::memory_order_relaxed);
    const std::size_t size = HEADER_BYTES + bytes.size();
    if (bytes.size() > MAX_MESSAGE_BYTES || at + size - head.load(std::memory_order_acquire) > RING_BYTES) {
      return false;
    }
    const auto length = static_cast<std::uint32_t>(bytes.size());
    copy_in(at, &time_us, sizeof time_us);
    copy_in(at + sizeof time_us, &length, sizeof length);
    copy_in(at + HEADER_BYTES, bytes.data(), bytes.size());
    tail.store(at + size, std::memory_order_release);
    return true;
  }

  // The oldest queued record's header, if there is one.
  bool peek(RecordHeader& header) const {
    const std::uint64_t at = head.load(std::memory_order_relaxed);
    if (at == tail.load(std::memory_order_acquire)) return false;
    copy_out(at, &header.time_us, sizeof header.time_us);
    copy_out(at + sizeof header.time_us, &header.length, sizeof header.length);
    return true;
  }

  // Takes the record peek() saw and gives its bytes to the model.
  void feed(const RecordHeader& header) {
    const std::uint64_t at = head.load(std::memory_order_relaxed);
    copy_out(at + HEADER_BYTES, message.data(), header.length);
    head.store(at + HEADER_BYTES + header.length, std::memory_order_release);
    model->message(std::span<const std::uint8_t>(message.data(), header.length));
  }

  struct Timeline {
    std::uint64_t origin_us;
    std::uint64_t latency_frames;
  };

  Timeline timeline() const {
    for (;;) {
      const std::uint64_t before = timeline_sequence.load(std::memory_order_acquire);
      const Timeline now{origin_us.load(std::memory_order_relaxed), latency_frames.load(std::memory_order_relaxed)};
      std::atomic_thread_fence(std::memory_order_acquire);
      if ((before & 1) == 0 && timeline_sequence.load(std::memory_order_relaxed) == before) return now;
    }
  }

  // The frame a message at `time_us` sounds at, rounded to the nearest;
  // a time before the origin counts as frame 0 plus the latency.
  std::uint64_t frame_of(std::uint64_t time_us, const Timeline& at) const {
    const std::uint64_t since = time_us > at.origin_us ? time_us - at.origin_us : 0;
    const std::uint64_t whole = since / US_PER_SECOND * rate;
    const std::uint64_t part = (since % US_PER_SECOND * rate + US_PER_SECOND / 2) / US_PER_SECOND;
    return whole + part + at.latency_frames;
  }

  // Renders output frames [control, control + frames) of the engine, and
  // of the voices the frames their own rate has in that time, into the
  // FIFOs.
  void render_stretch(std::size_t frames) {
    engine_block.clear(frames);
    if (effects) {
      engine->render_dry(engine_block.left(), engine_block.right(), engine_block.send(), frames);
    } else {
      engine->render(engine_block.left(), engine_block.right(), frames);
    }
    if (effects && !resampler) {
      model->render_voices(engine_block.left(), engine_block.right(), engine_block.send(), frames);
    }
    mixed.push(engine_block, frames);
    control += frames;
    if (!resampler) return;
    const std::uint64_t voices_end = resampler->input_frames_for(control);
    while (voice_frames < voices_end) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(voices_end - voice_frames, CHUNK_FRAMES));
      voice_block.clear(n);
      model->render_voices(voice_block.left(), voice_block.right(), voice_block.send(), n);
      voiced.push(voice_block, n);
      voice_frames += n;
    }
  }

  // Feeds every message due by output frame `target` and renders up to it.
  void advance_control(std::uint64_t target, const Timeline& timeline) {
    while (control < target) {
      // Everything due by now sounds now, a late message included; the
      // first one due later ends this stretch.
      std::uint64_t until = std::min(target, control + CHUNK_FRAMES);
      RecordHeader next{};
      while (peek(next)) {
        const std::uint64_t frame = frame_of(next.time_us, timeline);
        if (frame > control) {
          until = std::min(frame, until);
          break;
        }
        feed(next);
      }
      render_stretch(static_cast<std::size_t>(until - control));
    }
  }

  // The resampler's source: the voices' next frames, interleaved.
  void take_voices(float* interleaved, std::size_t frames) {
    voiced.pop_interleaved(interleaved, frames);
  }
};

Synthesizer::Synthesizer(std::unique_ptr<VoiceEngine> engine, const ModelFactory& model, int sample_rate)
    : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.engine = std::move(engine);
  s.model = model(*s.engine);
  s.rate = static_cast<std::uint64_t>(sample_rate);
  const int voices_rate = s.model->voices_rate();
  s.effects = voices_rate > 0;
  s.voices_rate = static_cast<std::uint64_t>(std::max(voices_rate, 0));
  std::size_t voice_capacity = 0;
  if (s.effects && voices_rate != sample_rate) {
    s.resampler = std::make_unique<Resampler>(
        voices_rate, sample_rate, [&s](float* interleaved, std::size_t frames) { s.take_voices(interleaved, frames); },
        Planes::CHANNELS);
    // Enough that the voices rendered by `control` always cover what the
    // resampler takes for the output before it.
    const std::uint64_t ahead = s.resampler->lookahead_frames() + 1;
    s.lookahead = (ahead * s.rate + s.voices_rate - 1) / s.voices_rate + 1;
    voice_capacity = 2 * static_cast<std::size_t>((s.lookahead + 2 * CHUNK_FRAMES) * s.voices_rate / s.rate) +
                     2 * Resampler::INPUT_BLOCK_FRAMES + CHUNK_FRAMES;
    s.voice_block.resize(CHUNK_FRAMES);
    s.resampled.resize(Planes::CHANNELS * CHUNK_FRAMES);
  }
  s.mixed.resize(static_cast<std::size_t>(s.lookahead) + 2 * CHUNK_FRAMES);
  s.voiced.resize(voice_capacity);
  s.engine_block.resize(CHUNK_FRAMES);
  s.out_block.resize(CHUNK_FRAMES);
}

Synthesizer::~Synthesizer() = default;

int Synthesizer::sample_rate() const { return static_cast<int>(impl_->rate); }

void Synthesizer::queue(std::uint64_t time_us, std::span<const std::uint8_t> message) {
  if (!impl_->push(time_us, message)) impl_->dropped.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t Synthesizer::dropped_messages() const { return impl_->dropped.load(std::memory_order_relaxed); }

void Synthesizer::set_timeline(std::uint64_t origin_us, std::uint64_t latency_frames) {
  std::lock_guard lock(impl_->timeline_writer);
  const std::uint64_t sequence = impl_->timeline_sequence.load(std::memory_order_relaxed);
  impl_->timeline_sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  impl_->origin_us.store(origin_us, std::memory_order_relaxed);
  impl_->latency_frames.store(latency_frames, std::memory_order_relaxed);
  impl_->timeline_sequence.store(sequence + 2, std::memory_order_release);
}

void Synthesizer::render(float* out, std::size_t frames) {
  Impl& s = *impl_;
  const Impl::Timeline timeline = s.timeline();
  std::uint64_t at = s.rendered.load(std::memory_order_relaxed);
  while (frames > 0) {
    const std::size_t n = std::min(frames, CHUNK_FRAMES);
    s.advance_control(at + n + s.lookahead, timeline);
    Planes& block = s.out_block;
    s.mixed.pop(block, n);
    if (s.resampler) {
      s.resampler->render(s.resampled.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < Planes::CHANNELS; ++c) block.plane(c)[i] += s.resampled[Planes::CHANNELS * i + c];
      }
    }
    if (s.effects) s.model->render_effects(block.send(), block.left(), block.right(), n);
    for (std::size_t i = 0; i < n; ++i) {
      out[2 * i] = block.left()[i];
      out[2 * i + 1] = block.right()[i];
    }
    out += 2 * n;
    frames -= n;
    at += n;
  }
  s.rendered.store(at, std::memory_order_relaxed);
}

std::uint64_t Synthesizer::lookahead_frames() const { return impl_->lookahead; }

std::uint64_t Synthesizer::frames_rendered() const { return impl_->rendered.load(std::memory_order_relaxed); }

}  // namespace synth
