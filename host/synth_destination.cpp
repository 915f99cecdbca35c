#include "host/synth_destination.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hardware/hardware.h"
#include "host/audio_output.h"
#include "synth/fluid_engine.h"
#include "synth/mt32_model.h"
#include "synth/synthesizer.h"

namespace host {

namespace {

// The rate asked of a live output; a JACK server keeps its own.
constexpr unsigned LIVE_RATE_HINT = 48'000;
// A message sounds this many of a live output's blocks after it was sent,
// and the timeline is set anew when the two clocks have moved this many
// more apart.
constexpr std::uint64_t LIVE_LATENCY_BLOCKS = 2;
// Added to the latency when follow_live_clock() checks the upper limit.
constexpr std::uint64_t LIVE_DRIFT_BLOCKS = 4;
// Frames rendered for a file at a time.
constexpr std::size_t FILE_BLOCK_FRAMES = 1024;

std::unique_ptr<synth::Synthesizer> make_synthesizer(std::unique_ptr<synth::VoiceEngine> engine, unsigned rate,
                                                     synth::Voices voices, const synth::PcmSource* pcm) {
  const int sample_rate = static_cast<int>(rate);
  return std::make_unique<synth::Synthesizer>(
      std::move(engine),
      [voices, sample_rate, pcm](synth::VoiceEngine& e) {
        return std::make_unique<synth::Mt32Model>(e, voices, sample_rate, pcm);
      },
      sample_rate);
}

std::unique_ptr<synth::Synthesizer> make_synthesizer(const std::string& soundfont, unsigned rate, synth::Voices voices,
                                                     const synth::PcmSource* pcm) {
  return make_synthesizer(synth::make_fluid_engine(soundfont, static_cast<int>(rate)), rate, voices, pcm);
}

// An engine that another owns, for a synthesizer that lives shorter.
class BorrowedEngine final : public synth::VoiceEngine {
 public:
  explicit BorrowedEngine(synth::VoiceEngine& engine) : e_(engine) {}
  void note_on(int channel, int key, int velocity) override { e_.note_on(channel, key, velocity); }
  void note_off(int channel, int key) override { e_.note_off(channel, key); }
  void control_change(int channel, int controller, int value) override { e_.control_change(channel, controller, value); }
  void program_change(int channel, int bank, int program) override { e_.program_change(channel, bank, program); }
  void pitch_bend(int channel, int value) override { e_.pitch_bend(channel, value); }
  void pitch_bend_range(int channel, int semitones) override { e_.pitch_bend_range(channel, semitones); }
  void fine_tune(int channel, int cents) override { e_.fine_tune(channel, cents); }
  void set_drums(int channel, bool drums) override { e_.set_drums(channel, drums); }
  void master_gain(float gain) override { e_.master_gain(gain); }
  void reverb(float room, float level) override { e_.reverb(room, level); }
  void all_sound_off() override { e_.all_sound_off(); }
  void reset() override { e_.reset(); }
  void render(float* left, float* right, std::size_t frames) override { e_.render(left, right, frames); }

 private:
  synth::VoiceEngine& e_;
};

// Any other word, "none" included, gives no kind, and open() then goes without audio.
std::optional<LiveAudioKind> live_kind(const std::string& audio) {
  if (audio == "auto") return LiveAudioKind::automatic;
  if (audio == "jack") return LiveAudioKind::jack;
  if (audio == "pulse") return LiveAudioKind::pulse;
  if (audio == "alsa") return LiveAudioKind::alsa;
  return std::nullopt;
}

}  // namespace

Result<PcmWaves> load_pcm_bank(const std::string& soundfont) {
  std::string problem;
  try {
    return PcmWaves{std::make_unique<synth::PcmBank>(synth::PcmBank::load(soundfont)), {}};
  } catch (const std::runtime_error& e) {
    problem = e.what();
  }
  const std::string fallback = synth::setup_soundfont();
  if (!fallback.empty() && fallback != soundfont) {
    try {
      return PcmWaves{std::make_unique<synth::PcmBank>(synth::PcmBank::load(fallback)),
                      problem + "; PCM partials play the samples of " + fallback};
    } catch (const std::runtime_error&) {
      // Neither can give them: the first file's reason is the one to tell.
    }
  }
  return HostError{HostError::Kind::soundfont, problem};
}

// Whole seconds and the remainder are converted apart, so the product stays small even for long
// times. At 44100 frames a second, 1,500,000 µs gives 44100 + 22050 = 66150 frames.
std::uint64_t frame_of(std::uint64_t time_us, unsigned rate) {
  return time_us / 1'000'000 * rate + time_us % 1'000'000 * rate / 1'000'000;
}

// Writes the blocks handed to it into a file on a thread of its own, so
// that encoding (Vorbis above all) runs beside the rendering rather than
// after each block of it.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(AudioFileWriter& file) : file_(file), thread_([this] { run(); }) {}
  ~BackgroundWriter() { finish(); }
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Queues `frames` stereo frames; waits while many are queued. The failure
  // of an earlier write, or nothing.
  std::optional<std::string> write(const float* interleaved, std::size_t frames) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < QUEUED_BLOCKS || failure_; });
    if (failure_) return failure_;
    queue_.emplace_back(interleaved, interleaved + 2 * frames);
    lock.unlock();
    ready_.notify_one();
    return std::nullopt;
  }
  // Waits until every queued block is written: the first failure, or nothing.
  std::optional<std::string> finish() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
    return failure_;
  }

 private:
  static constexpr std::size_t QUEUED_BLOCKS = 64;

  void run() {
    for (;;) {
      std::vector<float> block;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || done_; });
        if (queue_.empty()) return;
        block = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      if (auto problem = file_.write(block.data(), block.size() / 2)) {
        const std::lock_guard lock(mutex_);
        failure_ = std::move(problem);
        queue_.clear();
        room_.notify_all();
        return;
      }
    }
  }

  AudioFileWriter& file_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::vector<float>> queue_;
  bool done_ = false;
  std::optional<std::string> failure_;
  std::thread thread_;  // last: it starts once the rest is made
};

SynthDestination::SynthDestination() = default;

SynthDestination::~SynthDestination() {
  // Once closed, the output renders no more: the synthesizer may go.
  if (live_) live_->close();
}

Result<std::string> usable_soundfont(const std::optional<std::string>& chosen) {
  const std::string soundfont = chosen.value_or(synth::default_soundfont());
  if (soundfont.empty()) return HostError{HostError::Kind::soundfont, NO_SOUNDFONT_INSTALLED};
  std::string error = synth::soundfont_error(soundfont);
  if (!error.empty()) return HostError{HostError::Kind::soundfont, std::move(error)};
  return soundfont;
}

Result<std::unique_ptr<SynthDestination>> SynthDestination::open(const SynthSettings& settings, const Notify& notify) {
  // Before anything opens, and whether or not anyone will hear it.
  const auto usable = usable_soundfont(settings.soundfont);
  if (!usable) return usable.error();
  const std::string& soundfont = *usable;
  // What the status line calls the synthesizer where it plays.
  const std::string synth_name = "synth (" + std::filesystem::path(soundfont).filename().string() + ")";
  std::unique_ptr<SynthDestination> d(new SynthDestination());
  d->set_notify(notify);
  if (settings.voices == synth::Voices::partials) {
    auto waves = load_pcm_bank(soundfont);
    if (!waves) {
      notify(waves.error().message + "; PCM partials are silent");
    } else {
      if (!waves->notice.empty()) notify(waves->notice);
      d->pcm_ = std::move(waves->bank);
    }
  }
  try {
    if (settings.audio.rfind("file:", 0) == 0) {
      const std::string path = settings.audio.substr(5);
      auto file = AudioFileWriter::open(path, AUDIO_FILE_RATE);
      if (!file) return file.error();
      d->file_ = std::move(*file);
      d->synth_ = make_synthesizer(soundfont, AUDIO_FILE_RATE, settings.voices, d->pcm_.get());
      d->description_ = synth_name + " into " + path;
      return d;
    }
    const auto kind = live_kind(settings.audio);
    if (!kind || settings.virtual_clock) {
      // No one would hear it: nothing is rendered.
      d->description_ = !kind ? "synth with no audio output (--audio=none)"
                              : "synth, silent on the virtual clock (--audio=file:PATH writes its sound)";
      return d;
    }
    SynthDestination* self = d.get();
    auto live = open_live_audio(
        *kind,
        [self](float* out, std::size_t frames) {
          if (synth::Synthesizer* synth = self->playing_.load(std::memory_order_acquire)) {
            synth->render(out, frames);
          } else {
            std::fill(out, out + 2 * frames, 0.0f);
          }
        },
        LIVE_RATE_HINT, settings.client_name);
    if (!live) {
      // What each audio system said takes more than a row: the notice says
      // what matters in one, and the reasons follow it.
      d->description_ = "synth, no audio output";
      d->no_sound_notice_ = "no audio output; --audio=file:out.wav writes the sound to a file";
      d->no_sound_reasons_ = live.error().message;
      return d;
    }
    d->live_ = std::move(*live);
    d->synth_ = make_synthesizer(soundfont, d->live_->sample_rate(), settings.voices, d->pcm_.get());
    d->playing_.store(d->synth_.get(), std::memory_order_release);
    d->description_ = synth_name + " through " + d->live_->api_name();
    return d;
  } catch (const std::runtime_error& e) {
    return HostError{HostError::Kind::synthesizer, e.what()};
  }
}

Result<std::unique_ptr<SynthDestination>> SynthDestination::open_file(const std::string& path,
                                                                      synth::VoiceEngine& engine,
                                                                      synth::Voices voices,
                                                                      const synth::PcmSource* pcm) {
  std::unique_ptr<SynthDestination> d(new SynthDestination());
  auto file = AudioFileWriter::open(path, AUDIO_FILE_RATE);
  if (!file) return file.error();
  d->file_ = std::move(*file);
  d->synth_ = make_synthesizer(std::make_unique<BorrowedEngine>(engine), AUDIO_FILE_RATE, voices, pcm);
  d->background_ = std::make_unique<BackgroundWriter>(*d->file_);
  d->description_ = "synth into " + path;
  return d;
}

void SynthDestination::render_file_until(std::uint64_t time_us) {
  if (!file_ || finished_) return;
  // Behind the messages by the synthesizer's lookahead, so that each is
  // queued before its frame is needed.
  const std::uint64_t due = frame_of(time_us, AUDIO_FILE_RATE);
  const std::uint64_t ahead = synth_->lookahead_frames();
  render_file_to(due > ahead ? due - ahead : 0);
}

void SynthDestination::render_file_to(std::uint64_t target) {
  if (!file_ || finished_) return;
  std::vector<float> block(2 * FILE_BLOCK_FRAMES);
  while (synth_->frames_rendered() < target) {
    const auto frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(FILE_BLOCK_FRAMES, target - synth_->frames_rendered()));
    synth_->render(block.data(), frames);
    if (const auto problem = background_ ? background_->write(block.data(), frames) : file_->write(block.data(), frames)) {
      finished_ = true;
      record_failure(*problem);
      return;
    }
  }
}

bool SynthDestination::live_gone() {
  if (!live_) return false;
  if (live_gone_) return true;
  const auto reason = live_->gone();
  if (!reason) return false;
  live_gone_ = true;
  notice("the " + live_->api_name() + " audio output went away (" + *reason + "); nothing is heard from now on");
  return true;
}

void SynthDestination::follow_live_clock(std::uint64_t now_us) {
  if (!live_ || live_gone()) return;
  const std::uint64_t block = live_->buffer_frames();
  const std::uint64_t played = synth_->frames_rendered();
  // The synthesizer takes messages in this far ahead of what it plays.
  const std::uint64_t ahead = synth_->lookahead_frames();
  if (timeline_set_ && now_us >= origin_us_) {
    // Where a message of now sounds against where the stream is: the two
    // part as the sound card's clock and the host's drift apart.
    const std::uint64_t due = frame_of(now_us - origin_us_, live_->sample_rate()) + latency_frames_;
    if (due >= played + ahead + block / 2 &&
        due <= played + ahead + LIVE_LATENCY_BLOCKS * block + LIVE_DRIFT_BLOCKS * block) {
      return;
    }
  }
  origin_us_ = now_us;
  latency_frames_ = played + ahead + LIVE_LATENCY_BLOCKS * block;
  synth_->set_timeline(origin_us_, latency_frames_);
  timeline_set_ = true;
}

void SynthDestination::send(std::uint64_t time_us, std::span<const std::uint8_t> message) {
  if (!synth_) return;
  // Both calls come before the queueing: a file must hold all sound up to this message, and a live
  // timeline must be current when the message's time is read against it. Each call returns at once
  // when its kind of output is not in use.
  render_file_until(time_us);
  follow_live_clock(time_us);
  synth_->queue(time_us, message);
}

void SynthDestination::take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) {
  live_gone();
  if (message.empty() || finished_ || !synth_) return;
  last_us_ = pc::ticks_to_us(write.time);
  const std::uint64_t at = last_us_;
  if (MuteFilter* mutes = mute_filter()) {
    mutes->pass(message, [&](std::span<const std::uint8_t> m) { send(at, m); });
  } else {
    send(at, message);
  }
}

void SynthDestination::mutes_changed(pc::Ticks now, const midi::Parser&) {
  const std::uint64_t at = std::max(last_us_, pc::ticks_to_us(now));
  if (MuteFilter* mutes = mute_filter()) mutes->update([&](std::span<const std::uint8_t> m) { send(at, m); });
}

void SynthDestination::silence(const midi::Parser&) {
  if (finished_) return;
  for (const auto& message : silence_messages()) send(last_us_, message);
}

void SynthDestination::flush() {
  live_gone();
  if (!file_ || finished_) return;
  render_file_to(frame_of(std::max(end_us_, last_us_) + AUDIO_FILE_TAIL_US, AUDIO_FILE_RATE));
  if (finished_) return;  // the file failed
  finished_ = true;
  if (background_) {
    if (const auto problem = background_->finish()) {
      record_failure(*problem);
      return;
    }
  }
  if (const auto problem = file_->close()) record_failure(*problem);
}

}  // namespace host
