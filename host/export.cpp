#include "host/export.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/destination.h"
#include "host/gm_recording.h"
#include "host/recording.h"
#include "host/synth_destination.h"
#include "pc/machine.h"

namespace host {

namespace {

// A selection that plays on this long has hung; the longest one is cut
// after three minutes.
constexpr pc::Ticks ITEM_TIME_LIMIT = 30 * 60 * pc::PIT_INPUT_HZ;
constexpr int PROGRESS_WIDTH = 40;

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

// Plays one item on a machine of its own; its recording in `recorder`, its
// General MIDI in `gm_recorder` and its sound into `sound` when there are
// those. True when it ended by itself.
bool play_item(const ProgramInfo& program, const ExportItem& item, MidiRecorder& recorder, Destination* sound,
               MidiRecorder* gm_recorder) {
  std::vector<pc::MidiSink*> sinks = {&recorder};
  if (sound) sinks.push_back(sound);
  std::unique_ptr<GmFilter> gm;
  if (gm_recorder) sinks.push_back((gm = std::make_unique<GmFilter>(*gm_recorder)).get());
  MidiFanOut fan_out(sinks);
  pc::Machine::Config config;
  config.mpu_present = true;
  config.midi_sink = &fan_out;
  config.clock = nullptr;
  config.time_limit = ITEM_TIME_LIMIT;
  pc::Machine machine(config);
  bool ended = false;
  {
    pc::AttachScope attached(machine);
    try {
      if (program.reset) program.reset();
      ended = item.play();
    } catch (const pc::MachineStop&) {
      ended = false;
    }
  }
  if (sound) {
    // The sound file ends with the recording, and the tail after it.
    sound->end_at(pc::us_to_ticks(recorder.length_us()));
    sound->flush();
  }
  return ended;
}

class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}
  ~Progress() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }
  void show(std::size_t done, const std::string& what) const {
    if (!shown_) return;
    const auto filled = static_cast<int>(done * PROGRESS_WIDTH / (total_ ? total_ : 1));
    std::fprintf(stderr, "\r\033[K[%.*s%*s] %zu/%zu %.30s", filled, "########################################",
                 PROGRESS_WIDTH - filled, "", done, total_, what.c_str());
    std::fflush(stderr);
  }

 private:
  std::size_t total_;
  bool shown_;
};

}  // namespace

std::string export_file_name(int key, const std::string& label) {
  std::string file = "f";
  file += std::to_string(key);
  if (const std::string name = lower_dashed(label); !name.empty()) {
    file += '-';
    file += name;
  }
  file += ".mid";
  return file;
}

int run_export(const ProgramInfo& program, const std::string& dir, const std::optional<std::string>& audio_format,
               const std::optional<std::string>& soundfont, bool gm) {
  const auto fail = [&](const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", program.name, line.c_str());
    return STATUS_OUTPUT;
  };
  const std::filesystem::path root = std::filesystem::path(dir) / program.name;
  const std::vector<ExportItem> items = program.export_items ? program.export_items() : std::vector<ExportItem>{};
  std::string index;
  {
    Progress progress(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ExportItem& item = items[i];
      const std::string title = lower_dashed(item.title);
      const std::string relative = title + "/" + export_file_name(item.key, item.label);
      progress.show(i, item.title + " F" + std::to_string(item.key));
      std::error_code error;
      std::filesystem::create_directories(root / title, error);
      if (error) return fail("cannot make the export folder " + (root / title).string() + ": " + error.message());
      const std::string path = (root / relative).string();
      std::unique_ptr<SynthDestination> sound;
      if (audio_format) {
        std::string problem;
        const std::string sound_path = path.substr(0, path.size() - 3) + *audio_format;
        sound = SynthDestination::open({"file:" + sound_path, soundfont, true}, notice_on_stderr, problem);
        if (!sound) return fail(problem);
      }
      MidiRecorder recorder;
      const auto gm_recorder = gm ? std::make_unique<MidiRecorder>() : nullptr;
      const bool ended = play_item(program, item, recorder, sound.get(), gm_recorder.get());
      if (sound && sound->failure()) return fail(*sound->failure());
      const auto file = gm_recorder ? gm_recorder->file(recorder.length_us()) : recorder.file();
      if (const auto problem = write_whole_file(path, file)) {
        return fail("cannot write " + path + ": " + *problem);
      }
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(recorder.length_us()) / 1e6);
      index += relative + " " + seconds + (ended ? " ends" : " cut") + "\n";
    }
    progress.show(items.size(), "");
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
