#include "host/export.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/audio_renderer.h"
#include "host/destination.h"
#include "host/gm_recording.h"
#include "host/host_turns.h"
#include "host/loop_comments.h"
#include "host/loop_finder.h"
#include "host/recording.h"
#include "host/synth_destination.h"
#include "pc/machine.h"
#include "synth/synthesizer.h"

namespace host {

namespace {

// A selection that plays on this long has hung; the longest one is cut
// after three minutes.
constexpr pc::Ticks ITEM_TIME_LIMIT = 30 * 60 * pc::PIT_INPUT_HZ;
constexpr int PROGRESS_WIDTH = 40;
// What the index says after "cut" of a selection that does not end by
// itself: "loop", then where the loop starts and how long it is, for one
// written up to the end of its loop; "no-loop" for one cut after three
// minutes because it never came back to a state it had been in.
constexpr const char* LOOP = "loop";
constexpr const char* NO_LOOP = "no-loop";

// Dashes are added only after a letter or digit, and a trailing one is removed: "(Main) Theme!"
// gives "main-theme". A text without letters or digits gives an empty string.
std::string lower_dashed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      out += static_cast<char>(std::tolower(u));
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

// Every byte the interface is sent, kept to be rendered once the machine
// has done.
class WriteCapture final : public MidiOut {
 public:
  void take(const pc::MpuWrite& write, std::span<const std::uint8_t>) override { writes.push_back(write); }
  std::vector<pc::MpuWrite> writes;
};

// Plays one item on a machine of its own into `outs`, showing every tick
// to `after_tick` with the machine, once `outs` have taken what the tick
// sent. True when it ended by itself.
bool play_item(const ProgramInfo& program, const ExportItem& item, const std::vector<MidiOut*>& outs,
               const std::function<bool(pc::Machine&)>& after_tick) {
  MidiStream stream(outs);
  HostTurns turns(stream, nullptr);
  pc::Machine::Config config;
  config.mpu_present = true;
  config.host = &turns;
  config.clock = nullptr;
  config.time_limit = ITEM_TIME_LIMIT;
  pc::Machine machine(config);
  bool ended = false;
  const pc::RunEnd end = machine.run([&] {
    if (program.reset) program.reset();
    ended = item.play([&] {
      // What a mark follows is in the recording before it.
      stream.take(machine.produced_midi());
      machine.clear_produced_midi();
      return after_tick(machine);
    });
    return 0;
  });
  stream.take(machine.produced_midi());
  machine.clear_produced_midi();
  return end.reason == pc::RunEnd::Reason::returned && ended;
}

// Where a selection's loop starts and ends, in virtual time.
struct Loop {
  pc::Ticks start = 0;
  pc::Ticks end = 0;
};

// An item as it was played: its recording, its General MIDI (with --gm),
// what it sent (when its sound is wanted) and how it ended.
struct Played {
  bool ended = false;
  std::optional<Loop> loop;
  std::optional<MidiRecorder> recorder;
  std::optional<MidiRecorder> gm_recorder;
  std::unique_ptr<GmFilter> gm_filter;
  WriteCapture sent;
  // When the music started and its tempo, with ProgramInfo::playing_tempo.
  std::optional<std::uint64_t> music_tick;
  int tempo = 0;

  // Empties what was recorded and sent, for a new play of the item.
  void start(bool gm) {
    gm_filter.reset();
    recorder.emplace();
    if (gm) gm_filter = std::make_unique<GmFilter>(gm_recorder.emplace());
    sent.writes.clear();
    music_tick.reset();
    tempo = 0;
  }
  // After each tick: the first one on which a track plays starts the music.
  void watch_tempo(const ProgramInfo& program, pc::Machine& machine) {
    if (music_tick || !program.playing_tempo) return;
    const int playing = program.playing_tempo();
    if (playing < 0) return;
    music_tick = machine.irq0_delivered();
    tempo = playing;
  }
  void mark(pc::Ticks time, const char* text) {
    recorder->mark(time, text);
    if (gm_recorder) gm_recorder->mark(time, text);
  }
  // The file to write: the General MIDI as long as the selection, or the
  // module's own bytes.
  std::vector<std::uint8_t> file() const {
    return gm_recorder ? gm_recorder->file(recorder->length_us()) : recorder->file();
  }
};

// Plays `item`, looking for the tick from which it repeats itself; when it
// does, plays it once more up to the end of its first repeat, with the
// loop marked.
void play_selection(const ProgramInfo& program, const ExportItem& item, bool keep_sent, bool gm, Played& played) {
  const auto sinks = [&] {
    played.start(gm);
    std::vector<MidiOut*> list = {&*played.recorder};
    if (played.gm_filter) list.push_back(played.gm_filter.get());
    if (keep_sent) list.push_back(&played.sent);
    return list;
  };
  std::optional<LoopFinder> finder;
  if (program.sequencer_view) finder.emplace(program.sequencer_view());
  bool repeats = false;
  played.ended = play_item(program, item, sinks(), [&](pc::Machine& machine) {
    played.watch_tempo(program, machine);
    repeats = finder && finder->after_tick(interface_wait(machine));
    return repeats;
  });
  if (!repeats) return;
  const std::uint32_t start = finder->loop_start();
  const std::uint32_t end = finder->ticks();
  std::uint32_t tick = 0;
  Loop loop;
  played.ended = play_item(program, item, sinks(), [&](pc::Machine& machine) {
    played.watch_tempo(program, machine);
    ++tick;
    // Between a tick and the next: the loop starts after the tick whose
    // state the last one repeats, and ends after the last one.
    if (tick == start) {
      loop.start = machine.now();
      played.mark(loop.start, "loopStart");
    }
    if (tick != end) return false;
    loop.end = machine.now();
    played.mark(loop.end, "loopEnd");
    return true;
  });
  if (tick == end) played.loop = loop;
}

class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}
  ~Progress() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }
  void show(std::size_t done, const std::string& what) const {
    if (!shown_) return;
    // Whole-number division: 3 of 12 items gives 3 * 40 / 12 = 10 marks and 30 blanks. A total of
    // zero is replaced by 1 to avoid dividing by it.
    const auto filled = static_cast<int>(done * PROGRESS_WIDTH / (total_ ? total_ : 1));
    std::fprintf(stderr, "\r\033[K[%.*s%*s] %zu/%zu %.30s", filled, "########################################",
                 PROGRESS_WIDTH - filled, "", done, total_, what.c_str());
    std::fflush(stderr);
  }

 private:
  std::size_t total_;
  bool shown_;
};

std::string seconds_of(std::uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(us) / 1e6);
  return text;
}

}  // namespace

std::array<std::uint8_t, sizeof(pc::Ticks)> interface_wait(pc::Machine& machine) {
  const pc::Mpu401* mpu = machine.mpu();
  const pc::Ticks ready = mpu ? mpu->ready_at() : 0;
  const pc::Ticks wait = ready > machine.now() ? ready - machine.now() : 0;
  std::array<std::uint8_t, sizeof wait> bytes;
  std::memcpy(bytes.data(), &wait, sizeof wait);
  return bytes;
}

std::string export_file_name(int key, const std::string& label) {
  std::string file = "f";
  file += std::to_string(key);
  // A label that reduces to nothing leaves just the key, as in "f1.mid".
  if (const std::string name = lower_dashed(label); !name.empty()) {
    file += '-';
    file += name;
  }
  file += ".mid";
  return file;
}

std::string export_path(const ExportItem& item) {
  return lower_dashed(item.title) + "/" + export_file_name(item.key, item.label);
}

void play_selections(const ProgramInfo& program,
                     const std::function<void(const ExportItem& item, const PlayedSelection& played)>& each) {
  const std::vector<ExportItem> items = program.export_items ? program.export_items() : std::vector<ExportItem>{};
  for (const ExportItem& item : items) {
    Played played;
    play_selection(program, item, true, false, played);
    each(item, {std::move(played.sent.writes), played.music_tick, played.tempo});
  }
}

int run_export(const ProgramInfo& program, const std::string& dir, const std::optional<std::string>& audio_format,
               const std::optional<std::string>& soundfont, bool gm, synth::Voices voices) {
  const auto fail = [&](const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", program.name, line.c_str());
    return STATUS_OUTPUT;
  };
  const std::filesystem::path root = std::filesystem::path(dir) / program.name;
  const std::vector<ExportItem> items = program.export_items ? program.export_items() : std::vector<ExportItem>{};
  std::unique_ptr<synth::PcmBank> pcm;  // declared before the renderer, so that it outlives it
  std::unique_ptr<AudioRenderer> renderer;
  if (audio_format) {
    const auto fail_with = [&](const HostError& error) {
      fail(error.message);
      return exit_status(error.kind);
    };
    const auto usable = usable_soundfont(soundfont);
    if (!usable) return fail_with(usable.error());
    auto started = AudioRenderer::start(
        [path = *usable] { return synth::make_fluid_engine(path, static_cast<int>(AUDIO_FILE_RATE)); });
    if (!started) return fail_with(started.error());
    renderer = std::move(*started);
    if (voices == synth::Voices::partials) {
      // One reading of the SoundFont's samples serves every thread.
      auto waves = load_pcm_bank(*usable);
      if (waves) {
        if (!waves->notice.empty()) std::fprintf(stderr, "%s: %s\n", program.name, waves->notice.c_str());
        pcm = std::move(waves->bank);
      } else {
        std::fprintf(stderr, "%s: %s; PCM partials are silent\n", program.name, waves.error().message.c_str());
      }
    }
  }
  std::string index;
  {
    Progress progress(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ExportItem& item = items[i];
      const std::string title = lower_dashed(item.title);
      const std::string relative = export_path(item);
      progress.show(i, item.title + " F" + std::to_string(item.key));
      std::error_code error;
      std::filesystem::create_directories(root / title, error);
      if (error) return fail("cannot make the export folder " + (root / title).string() + ": " + error.message());
      const std::string path = (root / relative).string();
      Played played;
      play_selection(program, item, renderer != nullptr, gm, played);
      if (const auto problem = write_whole_file(path, played.file())) {
        return fail("cannot write " + path + ": " + *problem);
      }
      const std::uint64_t length_us = played.recorder->length_us();
      index += relative + " " + seconds_of(length_us);
      if (played.ended) {
        index += " ends\n";
      } else if (played.loop) {
        const std::uint64_t start_us = pc::ticks_to_us(played.loop->start);
        index += std::string(" cut ") + LOOP + " " + seconds_of(start_us) + " " +
                 seconds_of(pc::ticks_to_us(played.loop->end) - start_us) + "\n";
      } else {
        index += std::string(" cut ") + NO_LOOP + "\n";
      }
      if (renderer) {
        std::optional<LoopFrames> loop;
        if (played.loop) {
          const std::uint64_t start = frame_of(pc::ticks_to_us(played.loop->start), AUDIO_FILE_RATE);
          loop = LoopFrames{start, frame_of(pc::ticks_to_us(played.loop->end), AUDIO_FILE_RATE) - start};
        }
        renderer->add({path.substr(0, path.size() - 3) + *audio_format, std::move(played.sent.writes),
                       pc::us_to_ticks(length_us), loop, voices, pcm.get()});
      }
    }
    progress.show(items.size(), "");
    if (renderer) {
      if (const auto problem = renderer->finish()) return fail(*problem);
    }
  }
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return fail("cannot make the export folder " + root.string() + ": " + error.message());
  const std::string index_path = (root / "index.txt").string();
  if (const auto problem = write_whole_file(index_path, std::vector<std::uint8_t>(index.begin(), index.end()))) {
    return fail("cannot write " + index_path + ": " + *problem);
  }
  return 0;
}

}  // namespace host
