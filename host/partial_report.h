#pragma once
// The partial-use report: every selection of a program played as the
// export plays it, its messages run through the module's pool of partials
// (synth::PartialUse), and the held notes the pool would cut listed with
// their part, time, bar and beat, beside each part's peak against its
// reserve. The content check in the tests holds both programs to it.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "pc/host_link.h"
#include "synth/module_memory.h"
#include "synth/partial_use.h"

namespace host {

// A cut note, placed in its piece.
struct ReportedCut {
  synth::CutNote note;
  double seconds = 0.0;  // from the start of the music (or of the selection)
  // Counted from 1 at the music's first tick in 4/4 at the piece's tempo;
  // 0 where the tempo or the start is not known.
  int bar = 0;
  int beat = 0;
};

struct SelectionReport {
  // As the export files it, without ".mid": "zorathel/f1-main-theme".
  std::string name;
  int tempo = 0;  // ticks per quarter note, 0 unknown
  std::vector<ReportedCut> cuts;
  std::array<int, synth::PART_COUNT> peak{};
  std::array<int, synth::PART_COUNT> reserve{};
  // Notes the pool could not give partials at all, which do not sound.
  std::array<int, synth::PART_COUNT> refused{};
  // Cuts per part.
  int cuts_of(int part) const;
};

// Runs what the interface was sent (`writes`, data-port bytes parsed into
// messages, command bytes left out) through the pool; bars are counted
// from tick `music_tick` (as MpuWrite::tick counts) at `tempo` ticks per
// quarter note (0: unknown, no bars) and times from that tick's first
// write (without one, from the first write).
SelectionReport report_writes(const std::string& name, std::span<const pc::MpuWrite> writes,
                              std::optional<std::uint64_t> music_tick, int tempo);

// Every selection of `program`, in the export's order.
std::vector<SelectionReport> partial_report(const ProgramInfo& program);

// The report as people read it: a header line saying how it counts, then
// one line a selection (its peaks against the reserves), and under a
// selection that cuts notes one line a cut note.
std::string format_report(const std::string& program_name, const std::vector<SelectionReport>& reports);
// One cut note's line (without indentation): "part 2, bar 12 beat 3
// (41.20 s): C4 of "Strings", key down, after 1.50 s" (or "ringing": a
// no-sustain note let go, still running its envelope).
std::string format_cut(const ReportedCut& cut);

}  // namespace host
