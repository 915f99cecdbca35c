#pragma once
// The export's sound: each selection's messages rendered into a sound file
// of its own by the built-in synthesizer, on as many threads as the
// process has cores.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/host_error.h"
#include "host/loop_comments.h"
#include "pc/host_link.h"
#include "synth/mt32_model.h"
#include "synth/voice_engine.h"

namespace host {

// The sound of one selection, to be rendered into `path`: what it sent,
// where it ends and, for one that loops, its loop.
struct AudioJob {
  std::string path;
  std::vector<pc::MpuWrite> sent;
  pc::Ticks end = 0;
  std::optional<LoopFrames> loop;
  synth::Voices voices = synth::Voices::partials;
  const synth::PcmSource* pcm = nullptr;  // the PCM partials' waves, kept by whoever adds the job
};

// Makes an engine for a thread; throws std::runtime_error with a line for
// the user when it cannot.
using EngineFactory = std::function<std::unique_ptr<synth::VoiceEngine>()>;

// Renders the jobs on `threads` threads (0: one a core), each on an engine
// of its own that it makes once and resets between jobs. The first engine
// is made by start(), before any job comes, so that one that cannot be
// made stops the export at once.
class AudioRenderer {
 public:
  // A synthesizer error of one line when the first engine or the first
  // thread cannot be made.
  static Result<std::unique_ptr<AudioRenderer>> start(EngineFactory make_engine, unsigned threads = 0);
  // What has not been rendered yet is dropped.
  ~AudioRenderer();
  AudioRenderer(const AudioRenderer&) = delete;
  AudioRenderer& operator=(const AudioRenderer&) = delete;

  // Queues `job`; the jobs are numbered in the order they come.
  void add(AudioJob job);
  // Waits for every job: the failure of the first job, in their order,
  // that failed (one line naming its file), or nothing. Whatever a job
  // throws is its failure; the other jobs go on.
  std::optional<std::string> finish();

 private:
  explicit AudioRenderer(EngineFactory make_engine) : make_engine_(std::move(make_engine)) {}

  void fail(std::size_t number, std::string message);
  void work(unsigned index);

  EngineFactory make_engine_;
  std::unique_ptr<synth::VoiceEngine> first_engine_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::size_t, AudioJob>> jobs_;
  std::size_t jobs_added_ = 0;
  bool closed_ = false;
  std::vector<std::optional<std::string>> failures_;
};

}  // namespace host
