#include "synth/synthesizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "synth/fluid_engine.h"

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

// Frames rendered per engine call at most: the size of the two scratch
// buffers the engine adds into before they are interleaved into `out`.
constexpr std::size_t CHUNK_FRAMES = 512;

constexpr std::uint64_t US_PER_SECOND = 1'000'000;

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

  // render()'s own: the message being fed, and the engine's two channels.
  std::vector<std::uint8_t> message = std::vector<std::uint8_t>(MAX_MESSAGE_BYTES);
  std::array<float, CHUNK_FRAMES> left{};
  std::array<float, CHUNK_FRAMES> right{};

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

  // Renders `frames` frames of the engine into `out` from its start.
  void render_engine(float* out, std::size_t frames) {
    while (frames > 0) {
      const std::size_t n = std::min(frames, CHUNK_FRAMES);
      std::fill_n(left.begin(), n, 0.0f);
      std::fill_n(right.begin(), n, 0.0f);
      engine->render(left.data(), right.data(), n);
      model->render(left.data(), right.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
      }
      out += 2 * n;
      frames -= n;
    }
  }
};

Synthesizer::Synthesizer(std::unique_ptr<VoiceEngine> engine, const ModelFactory& model, int sample_rate)
    : impl_(std::make_unique<Impl>()) {
  impl_->engine = std::move(engine);
  impl_->model = model(*impl_->engine);
  impl_->rate = static_cast<std::uint64_t>(sample_rate);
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
  const std::uint64_t start = s.rendered.load(std::memory_order_relaxed);
  const std::uint64_t end = start + frames;
  std::uint64_t at = start;
  while (at < end) {
    // Everything due by now sounds now, a late message included; the
    // first one due later in the block ends this stretch.
    std::uint64_t until = end;
    RecordHeader next{};
    while (s.peek(next)) {
      const std::uint64_t frame = s.frame_of(next.time_us, timeline);
      if (frame > at) {
        until = std::min(frame, end);
        break;
      }
      s.feed(next);
    }
    s.render_engine(out + 2 * (at - start), static_cast<std::size_t>(until - at));
    at = until;
  }
  s.rendered.store(end, std::memory_order_relaxed);
}

std::uint64_t Synthesizer::frames_rendered() const { return impl_->rendered.load(std::memory_order_relaxed); }

}  // namespace synth
