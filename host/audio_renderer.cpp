#include "host/audio_renderer.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "host/destination.h"
#include "host/synth_destination.h"

namespace host {

namespace {

unsigned cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Renders `job` on `engine`: nothing, or one line naming the file.
std::optional<std::string> render(const AudioJob& job, synth::VoiceEngine& engine) {
  const auto opened = SynthDestination::open_file(job.path, engine, job.voices, job.pcm);
  if (!opened) return opened.error().message;
  SynthDestination* const sound = opened->get();
  MidiStream stream({sound});
  stream.take(job.sent);
  // The sound file ends with the recording, and the tail after it.
  sound->end_at(job.end);
  sound->flush();
  if (auto failed = sound->failure()) return failed;
  return finish_export_sound(job.path, job.loop);
}

}  // namespace

Result<std::unique_ptr<AudioRenderer>> AudioRenderer::start(EngineFactory make_engine, unsigned threads) {
  std::unique_ptr<AudioRenderer> renderer(new AudioRenderer(std::move(make_engine)));
  try {
    renderer->first_engine_ = renderer->make_engine_();
  } catch (const std::exception& e) {
    return HostError{HostError::Kind::synthesizer, e.what()};
  }
  const unsigned count = threads != 0 ? threads : cores();
  for (unsigned i = 0; i < count; ++i) {
    try {
      renderer->workers_.emplace_back([r = renderer.get(), i] { r->work(i); });
    } catch (const std::system_error& e) {
      // The threads that did start render every job.
      if (i > 0) break;
      return HostError{HostError::Kind::synthesizer,
                       std::string("cannot start a thread to render the sound: ") + e.what()};
    }
  }
  return renderer;
}

AudioRenderer::~AudioRenderer() {
  {
    const std::lock_guard lock(mutex_);
    jobs_.clear();
  }
  finish();
}

void AudioRenderer::add(AudioJob job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back({jobs_added_++, std::move(job)});
  }
  wake_.notify_one();
}

std::optional<std::string> AudioRenderer::finish() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  for (const auto& failure : failures_) {
    if (failure) return failure;
  }
  return std::nullopt;
}

void AudioRenderer::fail(std::size_t number, std::string message) {
  const std::lock_guard lock(mutex_);
  if (failures_.size() <= number) failures_.resize(number + 1);
  failures_[number] = std::move(message);
}

void AudioRenderer::work(unsigned index) {
  std::unique_ptr<synth::VoiceEngine> engine = index == 0 ? std::move(first_engine_) : nullptr;
  for (;;) {
    std::pair<std::size_t, AudioJob> next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      // The longest first, so that no long one is left to finish alone.
      const auto longest = std::max_element(jobs_.begin(), jobs_.end(),
                                            [](const auto& a, const auto& b) { return a.second.end < b.second.end; });
      next = std::move(*longest);
      jobs_.erase(longest);
    }
    const auto& [number, job] = next;
    // An exception leaving the thread would end the process: whatever the
    // job throws (a thread or memory it cannot have) is its failure, and
    // the engine, in whatever state it was left, is made anew for the next.
    try {
      if (engine) {
        engine->reset();
      } else {
        engine = make_engine_();
      }
      if (auto problem = render(job, *engine)) fail(number, std::move(*problem));
    } catch (const std::exception& e) {
      engine.reset();
      fail(number, "cannot write " + job.path + ": " + e.what());
    }
  }
}

}  // namespace host
