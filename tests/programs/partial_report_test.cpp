// The content check: no selection of the program holds more notes than
// the module's pool of partials lets sound, except those on the known
// list (known_partial_cuts.txt), which must still cut exactly what the
// list says, so that the list only shrinks as the music is mended.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "host/partial_report.h"
#include "program_info.h"

namespace {

// (selection, part 1..9) -> the number of held notes it cuts.
using Known = std::map<std::pair<std::string, int>, int>;

// The known list's lines for `program`: "PROGRAM SELECTION part N: COUNT",
// '#' starting a comment line.
Known read_known(const std::string& program) {
  std::ifstream file(KNOWN_PARTIAL_CUTS);
  EXPECT_TRUE(file) << "cannot read " << KNOWN_PARTIAL_CUTS;
  Known known;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string name, selection, word;
    int part = 0, count = 0;
    char colon = 0;
    if (!(in >> name >> selection >> word >> part >> colon >> count) || word != "part" || colon != ':') {
      ADD_FAILURE() << KNOWN_PARTIAL_CUTS << ":" << number << ": expected PROGRAM SELECTION part N: COUNT";
      continue;
    }
    if (name == program) known[{selection, part}] = count;
  }
  return known;
}

TEST(PartialReport, HeldNotesAreCutOnlyWhereTheKnownListSays) {
  const host::ProgramInfo program = program_info();
  Known known = read_known(program.name);
  std::string failures;
  for (const host::SelectionReport& report : host::partial_report(program)) {
    for (int part = 0; part < synth::PART_COUNT; ++part) {
      const int cut = report.cuts_of(part);
      const auto entry = known.find({report.name, part + 1});
      const int listed = entry == known.end() ? 0 : entry->second;
      if (entry != known.end()) known.erase(entry);
      if (cut == listed) continue;
      failures += report.name + " part " + std::to_string(part + 1) + ": " + std::to_string(cut) +
                  " held notes cut, the known list says " + std::to_string(listed) +
                  (cut < listed ? " (mended: lower or remove its line)\n" : "\n");
      for (const host::ReportedCut& c : report.cuts) {
        if (c.note.part == part) failures += "  " + host::format_cut(c) + "\n";
      }
    }
  }
  for (const auto& [where, count] : known) {
    failures += where.first + " part " + std::to_string(where.second) + " is on the known list with " +
                std::to_string(count) + " cuts, but the program has no such selection and part\n";
  }
  EXPECT_TRUE(failures.empty()) << failures;
}

}  // namespace
