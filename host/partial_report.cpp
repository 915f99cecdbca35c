/*
 * Replays a selection's MIDI writes through a model of partial use and reports, as text, which
 * held notes were cut and how near each part came to its reserve. partial_report() plays the
 * program's selections and hands the writes of each to report_writes(), which rebuilds whole
 * messages from the bytes, feeds them to the model with their times, and then places the resulting
 * cuts in seconds and bars. format_report() only lays out these results, so it can run without
 * playing anything again.
 */
#include "host/partial_report.h"

#include <algorithm>
#include <cstdio>

#include "host/export.h"
#include "midi/parser.h"

namespace host {

namespace {

constexpr int BEATS_A_BAR = 4;

double seconds_of(pc::Ticks time) { return static_cast<double>(time) / static_cast<double>(pc::PIT_INPUT_HZ); }

std::string key_name(int key) {
  static const char* const NAMES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // Key 60 gives 60 / 12 - 1 = 4 and index 0, so "C4".
  return NAMES[key % 12] + std::to_string(key / 12 - 1);
}

std::string part_name(int part) { return "part " + std::to_string(part + 1); }

}  // namespace

int SelectionReport::cuts_of(int part) const {
  return static_cast<int>(std::count_if(cuts.begin(), cuts.end(), [&](const ReportedCut& c) { return c.note.part == part; }));
}

SelectionReport report_writes(const std::string& name, std::span<const pc::MpuWrite> writes,
                              std::optional<std::uint64_t> music_tick, int tempo) {
  SelectionReport report;
  report.name = name;
  report.tempo = tempo;
  synth::PartialUse use;
  // The parser and the model are made afresh for each call, so no half-received message or held
  // note carries over from one selection to the next.
  midi::Parser parser;
  // The tick each message went out in, by its time, to place the cuts.
  std::vector<std::pair<double, std::uint64_t>> ticks;
  std::optional<double> start;
  for (const pc::MpuWrite& write : writes) {
    if (write.command) continue;
    const double seconds = seconds_of(write.time);
    // Time zero is the first data byte at or after the music's tick, or the first data byte of all
    // when there is no such tick.
    if (!start && (!music_tick || write.tick >= *music_tick)) start = seconds;
    const auto message = parser.feed(write.byte);
    // The parser gives nothing until a byte completes a message, so a message takes the time and
    // tick of its last byte.
    if (message.empty()) continue;
    use.message(seconds, message);
    ticks.emplace_back(seconds, write.tick);
  }
  for (const synth::CutNote& note : use.cuts()) {
    ReportedCut cut;
    cut.note = note;
    // `note.seconds` counts from the clock's zero, not the music's; a cut that comes before the
    // music starts is shown at 0.
    cut.seconds = std::max(0.0, note.seconds - start.value_or(0.0));
    // Finds the first message at or after the cut's time. The search needs `ticks` in ascending
    // order, which holds as long as the writes come in time order; tick 0 in the key makes it stop
    // at the first of several messages with equal times.
    const auto at = std::lower_bound(ticks.begin(), ticks.end(), std::make_pair(note.seconds, std::uint64_t{0}));
    if (tempo > 0 && music_tick && at != ticks.end() && at->second >= *music_tick) {
      // `tempo` is the number of ticks in a beat. With the music at tick 100, a tempo of 50 and a
      // cut at tick 450, 350 / 50 = 7 beats have passed, which gives bar 2, beat 4.
      const std::uint64_t beats = (at->second - *music_tick) / static_cast<std::uint64_t>(tempo);
      cut.bar = static_cast<int>(beats / BEATS_A_BAR) + 1;
      cut.beat = static_cast<int>(beats % BEATS_A_BAR) + 1;
    }
    report.cuts.push_back(cut);
  }
  for (int part = 0; part < synth::PART_COUNT; ++part) {
    report.peak[static_cast<std::size_t>(part)] = use.peak(part);
    report.reserve[static_cast<std::size_t>(part)] = use.reserve(part);
    report.refused[static_cast<std::size_t>(part)] = use.refused(part);
  }
  return report;
}

std::vector<SelectionReport> partial_report(const ProgramInfo& program) {
  std::vector<SelectionReport> reports;
  play_selections(program, [&](const ExportItem& item, const PlayedSelection& played) {
    std::string name = export_path(item);
    name.resize(name.size() - 4);  // ".mid"
    reports.push_back(report_writes(name, played.writes, played.music_tick, played.tempo));
  });
  return reports;
}

std::string format_cut(const ReportedCut& cut) {
  char text[160];
  std::string where = part_name(cut.note.part);
  // Bars are counted from 1 in report_writes(), so a bar above 0 marks a cut that could be placed.
  if (cut.bar > 0) where += ", bar " + std::to_string(cut.bar) + " beat " + std::to_string(cut.beat);
  // A longer line is cut off at 159 characters, which leaves room for the terminating null.
  std::snprintf(text, sizeof text, "%s (%.2f s): %s of \"%s\", %s, after %.2f s", where.c_str(), cut.seconds,
                key_name(cut.note.key).c_str(), cut.note.timbre.c_str(), cut.note.ringing ? "ringing" : "key down",
                cut.note.seconds - cut.note.started_seconds);
  return text;
}

std::string format_report(const std::string& program_name, const std::vector<SelectionReport>& reports) {
  std::string out = program_name +
                    ": held notes the partial pool cuts, and each part's peak/reserve; preset and rhythm timbres "
                    "count one partial while their key is down (their real use is unknown); a one-shot PCM "
                    "partial for its whole envelope (the wave may end sooner); bars of 4/4 from the start of the "
                    "music at its Stream's tempo\n";
  for (const SelectionReport& report : reports) {
    out += report.name + ": ";
    if (report.cuts.empty()) {
      out += "nothing cut;";
    } else {
      out += std::to_string(report.cuts.size()) + " held notes cut (";
      bool first = true;
      for (int part = 0; part < synth::PART_COUNT; ++part) {
        const int n = report.cuts_of(part);
        if (n == 0) continue;
        out += (first ? "" : ", ") + part_name(part) + ": " + std::to_string(n);
        first = false;
      }
      out += ");";
    }
    out += " peak/reserve";
    for (int part = 0; part < synth::PART_COUNT; ++part) {
      const auto p = static_cast<std::size_t>(part);
      // A part that never used a partial is left out here even if it has a reserve.
      if (report.peak[p] == 0) continue;
      // Appended piece by piece: GCC 12 at -O3 warns falsely of
      // overlapping copies in a literal + string.
      out += ' ';
      out += std::to_string(part + 1);
      out += ':';
      out += std::to_string(report.peak[p]);
      out += '/';
      out += std::to_string(report.reserve[p]);
    }
    // This loop goes over the parts separately, so refused notes are listed even for a part
    // skipped above because its peak is 0.
    for (int part = 0; part < synth::PART_COUNT; ++part) {
      const int n = report.refused[static_cast<std::size_t>(part)];
      if (n > 0) out += "; " + part_name(part) + ": " + std::to_string(n) + " notes not played (no partials free)";
    }
    if (report.tempo == 0) out += " (no tempo: no bars)";
    out += "\n";
    for (const ReportedCut& cut : report.cuts) out += "  " + format_cut(cut) + "\n";
  }
  return out;
}

}  // namespace host
