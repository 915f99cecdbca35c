#pragma once
// --export: every selection of the program played on its own on the
// virtual clock and written as a Standard MIDI File, with an index.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "pc/machine.h"
#include "synth/mt32_model.h"

namespace host {

// A selection's file name: its key and its label in lower case, every run
// of other characters a dash: "f1-main-theme-with-accurate-morse-code.mid".
std::string export_file_name(int key, const std::string& label);
// Where the export writes a selection in the program's folder: its title
// in lower case, dashed as above, then its file name:
// "nimbergast/f2-f4-arming-screen-music.mid".
std::string export_path(const ExportItem& item);

// Plays every item of `program` on a fresh machine, writes
// DIR/<program>/<title>/<file> and DIR/<program>/index.txt, one line a file
// with its length in seconds and whether it was cut or ended by itself.
// With `audio_format` ("wav", "flac" or "ogg") each selection's sound is
// also rendered by the built-in synthesizer (on `soundfont`, or the
// default one) beside its file. With `gm` the files hold the General MIDI
// the synthesizer plays (GmFilter), as long as the selection; the index and
// the sound are the same. Shows a progress bar on standard error when
// that is a terminal. Returns 0, or STATUS_OUTPUT after one line on
// standard error naming the file that could not be written whole (or the
// SoundFont that could not be loaded).
// `voices`: how the sound's memory timbres are voiced.
int run_export(const ProgramInfo& program, const std::string& dir, const std::optional<std::string>& audio_format = {},
               const std::optional<std::string>& soundfont = {}, bool gm = false,
               synth::Voices voices = synth::Voices::partials);

// One selection as the export plays it: every write the interface was
// sent, with its time, the title's upload first; and where the program
// can tell (ProgramInfo::playing_tempo), the first tick on which a track
// played, as the count of timer interrupts that MpuWrite::tick also
// counts, and the tempo of that track's Stream (ticks per quarter note, 0
// for none).
struct PlayedSelection {
  std::vector<pc::MpuWrite> writes;
  std::optional<std::uint64_t> music_tick;
  int tempo = 0;
};

// Plays every item of `program` as run_export does, each on a fresh
// machine up to its end or the end of its loop's first round, and hands
// each to `each` in the export's order. Foreground; no files.
void play_selections(const ProgramInfo& program,
                     const std::function<void(const ExportItem& item, const PlayedSelection& played)>& each);

// How long the machine's interface is still busy with the bytes it was
// sent, as bytes for LoopFinder::after_tick: what it sends next waits for
// that.
std::array<std::uint8_t, sizeof(pc::Ticks)> interface_wait(pc::Machine& machine);

}  // namespace host
