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

const std::string SAMPLER = SAMPLER_A_PATH;
struct RecordCase {
  const char* name;
  const char* script;
  const char* midi;  // the destination beside the recording
  int status;
};

const RecordCase RECORD_CASES[] = {
    // The CADROVAN fiddle tune played to its end, then the farewell.
    {"the farewell", "sync F5 sync F4 wait:60s Esc sync Esc", "log:m.log", 0},
    // BROSKANDE's upload and main theme, the script used up while it plays.
    {"the script used up", "sync F3 sync F1 wait:20s", "log:m.log", 3},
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
    EXPECT_EQ(smf_check(dir, "valid r.mid"), "");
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScratchDir dir;
    write_file(dir / "keys.txt", "sync Esc");
    const int status = shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' --keys=keys.txt --midi=log:m.log --record=" +
                                    c.path + " > out 2> err < /dev/null");
    EXPECT_EQ(status, 4);
    const std::string err = read_file(dir / "err");
    EXPECT_EQ(err, "sampler_a: " + std::string(c.message) + "\n");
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

TEST(ExportTest, AnExportThatCannotBeWrittenIsAnError) {
  ScratchDir dir;
  write_file(dir / "taken", "a file where the folder would go");
  EXPECT_EQ(shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' --export=taken > out 2> err"), 4);
  const std::string err = read_file(dir / "err");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("cannot make the export folder taken/sampler_a/talmeran"), std::string::npos) << err;
}

}  // namespace
