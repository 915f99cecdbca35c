#pragma once
// The host's command line, the same for both programs.

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/host_error.h"

namespace host {

// Called after each tick of a selection that the export plays, between
// that tick and the next; true stops the selection there.
using AfterTick = std::function<bool()>;

// One selection as the export plays it.
struct ExportItem {
  std::string title;  // the title it belongs to: "TALMERAN"
  int key;            // the key that starts it on its page, 1 for F1
  std::string label;  // as the page shows it: "Main Theme with accurate Morse Code"
  // The program code that plays it on a machine just powered on, showing
  // every tick to `after_tick`; true when the selection ended by itself,
  // false when it was cut or stopped.
  std::function<bool(const AfterTick& after_tick)> play;
};

// What decides everything a program's sequencer sends from the present
// tick on, as the export looks for the tick where a selection starts over.
struct SequencerView {
  // The tracks, what they share and what the tick's own routines keep
  // (counters, clocks, requests), bytes to compare as they are; the random
  // seed is not among them.
  std::vector<std::span<const std::uint8_t>> state;
  // The program's Streams, which playing writes into, and the bytes they
  // were built as.
  std::span<const std::uint8_t> streams;
  std::span<const std::uint8_t> built;
  // The random seed, which the tick advances whether or not anything
  // draws on it, and what one such advance makes of a seed: a tick that
  // moved the seed further has drawn a random choice.
  const std::uint16_t* random_seed;
  std::uint16_t (*random_step)(std::uint16_t seed);
};

// A line of --help's keys: "F9", "show the title's credit line".
struct HelpKey {
  const char* keys;
  const char* meaning;
};

struct ProgramInfo {
  const char* name;     // "sampler_a"
  const char* summary;  // one line for --help
  int (*entry)();       // the program itself: returns its exit status
  // Puts the program's state back as it is at load, before a run in a
  // process where it may have run before.
  void (*reset)();
  // Every selection of the program, for --export.
  std::vector<ExportItem> (*export_items)();
  // For --help: the keys that open a title on the main menu ("F1-F7"), and
  // the keys of the program's nested pages, if it has any.
  const char* title_keys;
  std::vector<HelpKey> nested_page_keys;
  // The program's sequencer, for the export.
  SequencerView (*sequencer_view)();
  // The tempo (ticks per quarter note) of the Stream the first playing
  // track plays, 0 when that Stream has no tempo, -1 when no track plays:
  // for the partial-use report's bars. Null where the program cannot tell.
  int (*playing_tempo)() = nullptr;
};

// The version of both programs, set by the build.
extern const char* const VERSION;

// The MIDI systems a port may be on.
enum class MidiApi { alsa, jack };

struct Options {
  std::string midi = "synth";
  std::optional<std::string> keys;
  bool realtime = false;
  std::optional<std::string> screen;
  std::optional<std::string> record;
  std::optional<std::string> export_dir;
  bool list_ports = false;
  std::optional<MidiApi> midi_api;
  // Where the built-in synthesizer's sound goes: auto, jack, pulse, alsa,
  // none, or file:PATH.
  std::string audio = "auto";
  std::optional<std::string> soundfont;
  // How the built-in synthesizer sounds the memory timbres: "partials" (from
  // their own partials) or "gm" (the nearest General MIDI sound).
  std::string voices = "partials";
  // The parts muted at the start: 0 to 7 for parts 1 to 8, 8 the rhythm
  // part.
  std::bitset<9> muted;
  // With --export: the audio format also written, "wav", "flac" or "ogg".
  std::optional<std::string> export_audio;
  // With --record or --export: write the General MIDI the built-in
  // synthesizer plays instead of the module's bytes.
  bool gm = false;
};

// The audio file formats, by the file's extension.
inline constexpr const char* AUDIO_FILE_EXTENSIONS[] = {"wav", "flac", "ogg"};

// The parts named in a --mute value or a mute: token: "1,9" gives parts 1
// and the rhythm part. Nothing when the text is anything but numbers 1 to 9
// separated by commas.
std::optional<std::bitset<9>> parse_parts(const std::string& text);

// Parses the command line into `options`. Returns nothing when the run may
// start, else the status to exit with at once: 0 after --help (the options,
// the keys, the exit statuses, the SoundFont the run would use and two
// examples, in 80 columns) or --version (printed on standard output),
// STATUS_USAGE after one line on standard error that names the bad option
// or value (an empty one, or an output that names the key script's file or
// another output's).
std::optional<int> parse_command_line(int argc, char** argv, const ProgramInfo& program, Options& options);

}  // namespace host
