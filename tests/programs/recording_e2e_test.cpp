// Keeping what sampler_a plays: --record on every way a run ends, and
// --export of every selection, each read back by another MIDI file reader
// (mido) and held against the MIDI log of the same run.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// Each test runs the real program through the shell inside its own ScratchDir, with output going
// to the files out and err, then judges the exit status, those files and what was written. Every
// command starts with cd so that relative names land in that directory. An empty string from
// smf_check means the file passed, so a failed comparison prints the complaint itself.
const std::string SAMPLER = SAMPLER_A_PATH;
struct RecordCase {
  const char* name;
  const char* script;
  const char* midi;  // the destination beside the recording
  // Expected exit status: 0 when Esc ends the program, 3 when the keys run out first, 1 without a
  // MIDI interface.
  int status;
};

const RecordCase RECORD_CASES[] = {
    // The CADROVAN fiddle tune played to its end, then the farewell.
    {"the farewell", "sync F5 sync F4 wait:60s Esc sync Esc", "log:m.log", 0},
    // The script used up while a theme plays: notes sound when the run
    // ends, and the recording closes them.
    {"the script used up in BROSKANDE's theme", "sync F3 sync F1 wait:20s", "log:m.log", 3},
    {"the script used up in a theme after another", "sync F1 sync F2 wait:9s", "log:m.log", 3},
    {"the script used up with the rhythm part sounding", "sync F2 sync F1 wait:5s", "log:m.log", 3},
    {"the script used up in a fanfare", "sync F7 sync F5 wait:4s", "log:m.log", 3},
    {"the script used up after a piece ended", "sync F4 wait:3s", "log:m.log", 3},
    // A theme that loops until the virtual clock passes its limit.
    {"the time limit", "sync F3 sync F1 wait:90000s", "raw:raw.bin", 124},
    {"a raw destination", "sync F2 sync F1 wait:10s F2 wait:5s Esc Esc", "raw:raw.bin", 0},
    {"no interface", "sync", "none", 1},
};

TEST(RecordingTest, EveryRunIsRecordedAsItsLogSaysToTheMillisecond) {
  for (const RecordCase& c : RECORD_CASES) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "keys.txt", c.script);
    const int status = shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' --keys=keys.txt --midi=" + c.midi +
                                    " --record=r.mid > out 2> err < /dev/null");
    EXPECT_EQ(status, c.status) << read_file(dir / "err");
    EXPECT_EQ(smf_check(dir, "closed r.mid"), "");
    if (std::string(c.midi).starts_with("log:")) {
      EXPECT_EQ(smf_check(dir, "matches-log r.mid m.log"), "");
    }
  }
}

TEST(RecordingTest, ARecordingThatCannotBeWrittenIsAnError) {
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"no/such/dir/r.mid", "cannot write the recording no/such/dir/r.mid: No such file or directory"},
      {"/dev/full", "cannot write the recording /dev/full: No space left on device"},
      // Written as it goes, a recording that grows past what the disk
      // takes ends the run while it plays.
      {"r.mid", "cannot write the recording r.mid: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScratchDir dir;
    write_file(dir / "keys.txt", c.path == std::string("r.mid") ? "sync F3 sync F1 wait:3600s" : "sync Esc");
    // Files of at most 16 KiB, and a write past that fails rather than
    // ending the process.
    const int status = shell_status("cd '" + dir.path() + "' && ulimit -f 16 && '" + SAMPLER +
                                    "' --keys=keys.txt --midi=raw:/dev/null --record=" + c.path +
                                    " > out 2> err < /dev/null");
    EXPECT_EQ(status, 4);
    const std::string err = read_file(dir / "err");
    EXPECT_EQ(err, "sampler_a: " + std::string(c.message) + "\n");
    if (c.path == std::string("r.mid")) {
      EXPECT_EQ(smf_check(dir, "valid r.mid"), "") << "the file as it was at the last write that went through";
    }
  }
}

TEST(ExportTest, EverySelectionIsWrittenAsLongAsTheIndexSays) {
  ScratchDir dir;
  ASSERT_EQ(shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' --export=out-dir > out 2> err"), 0)
      << read_file(dir / "err");
  EXPECT_EQ(read_file(dir / "err"), "") << "no progress bar without a terminal";
  EXPECT_EQ(smf_check(dir, "export-index out-dir/sampler_a"), "");
  const std::string index = read_file(dir / "out-dir/sampler_a/index.txt");
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 7 * 8) << "seven titles of eight keys";
  // The theme starts over 44.155 s after its first tick, 3.112 s after
  // power-on (the upload before it); its file ends with the loop, and the
  // stop after it. The end music ends by itself.
  EXPECT_NE(index.find("talmeran/f1-main-theme-with-accurate-morse-code.mid 47.318 cut loop 3.112 44.155\n"),
            std::string::npos)
      << index;
  EXPECT_NE(index.find("talmeran/f2-end-music.mid 25.438 ends\n"), std::string::npos) << index;
  EXPECT_NE(index.find("quessaril/f4-explosion.mid "), std::string::npos) << index;
}

// With --gm each file holds the General MIDI the synthesizer plays: read
// back by mido against the same selection's file without it, no SysEx, its
// notes at the original's times on their parts' channels, and the programs
// our General MIDI table gives the theme's timbres (a square lead and a
// string section taking turns, a synth brass, a synth bass, and part 4's
// timbre a drum of the kit, on channel 10). The index stays as it was.
TEST(ExportTest, WithGmEverySelectionHoldsTheGeneralMidiTheSynthesizerPlays) {
  ScratchDir dir;
  ASSERT_EQ(shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' --export=mt32 > out 2> err"), 0);
  ASSERT_EQ(shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' --export=gm --gm > out 2> err"), 0)
      << read_file(dir / "err");
  EXPECT_EQ(read_file(dir / "gm/sampler_a/index.txt"), read_file(dir / "mt32/sampler_a/index.txt"));
  const std::string theme = "sampler_a/talmeran/f1-main-theme-with-accurate-morse-code.mid";
  EXPECT_EQ(smf_check(dir, "gm gm/" + theme + " mt32/" + theme + " '1:80,48 2:63 3:38 10:0'"), "");
  EXPECT_NE(smf_check(dir, "gm mt32/" + theme + " mt32/" + theme + " '1:80,48 2:63 3:38 10:0'"), "")
      << "the module's own file is not General MIDI";
}

TEST(ExportTest, AnExportThatCannotBeWrittenIsAnError) {
  ScratchDir dir;
  // A plain file in the way blocks the folder even for root, which permission bits would not.
  write_file(dir / "taken", "a file where the folder would go");
  EXPECT_EQ(shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' --export=taken > out 2> err"), 4);
  const std::string err = read_file(dir / "err");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("cannot make the export folder taken/sampler_a/talmeran"), std::string::npos) << err;
}

}  // namespace
