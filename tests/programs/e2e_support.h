#pragma once
// What the tests that run the real programs share: a scratch folder per
// test, reading a file whole, running a shell command.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The programs a test starts must not find a JACK server that happens to run
// on the machine (a user's own, another test's): before any test runs, JACK
// is pointed at a server name of this process that nothing runs under, and
// no server is started for it. The tests that need a server start their own
// and name it to the program (jack_server.h).
inline const bool NO_FOREIGN_JACK_SERVER = [] {
  const std::string absent = "sampler-test-absent-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", absent.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  return true;
}();

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Waits up to five seconds for `text` to appear in a file.
inline bool appears(const std::string& path, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The exit status of a shell command, 128 + N when a signal N ended it.
inline int shell_status(const std::string& command) {
  const int raw = std::system(command.c_str());
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// A fresh folder for each test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/sampler-e2e-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Starts `program` in the background, its output and errors in the
// folder's "out" and "err", standard input /dev/null; it runs in the
// test's own folder, so paths in `args` are given whole. `spawn_flags`
// (POSIX_SPAWN_SETPGROUP, POSIX_SPAWN_SETSID) start it in a process group
// or a session of its own.
inline pid_t start_program(const std::string& program, const ScratchDir& dir, const std::vector<std::string>& args,
                           short spawn_flags = 0) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, spawn_flags);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// The exit status of a process started above, 128 + N when a signal N
// ended it.
inline int wait_for(pid_t pid) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// One line of the MIDI log, and what a scripted run leaves.
struct LogLine {
  std::uint64_t time_us;
  std::uint64_t tick;
  bool command;
  std::uint8_t byte;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string screen;
  std::vector<LogLine> log;

  std::vector<std::uint8_t> data() const {
    std::vector<std::uint8_t> bytes;
    for (const LogLine& l : log) {
      if (!l.command) bytes.push_back(l.byte);
    }
    return bytes;
  }
};

// Runs `program` on the key script `script` (its log to `midi`, "log"
// for the folder's own log file) with the screen file, and reads back
// what it left.
inline RunResult run_script(const std::string& program, const ScratchDir& dir, const std::string& script,
                            const std::string& midi = "log") {
  const std::string keys = dir / "keys.txt", log = dir / "mpu.log", screen = dir / "screen.txt", out = dir / "out.txt";
  write_file(keys, script);
  const std::string destination = midi == "log" ? "log:" + log : midi;
  const std::string command =
      program + " --keys=" + keys + " --midi=" + destination + " --screen=" + screen + " > " + out + " 2>&1";
  RunResult r;
  r.status = shell_status(command);
  r.out = read_file(out);
  r.screen = read_file(screen);
  std::istringstream lines(read_file(log));
  LogLine l{};
  std::string kind;
  unsigned byte = 0;
  while (lines >> l.time_us >> l.tick >> kind >> std::hex >> byte >> std::dec) {
    l.command = kind == "c";
    l.byte = static_cast<std::uint8_t>(byte);
    r.log.push_back(l);
  }
  return r;
}

// What all_sound_off sends: channels 9 down to 1 reset, the maker's text.
inline std::vector<std::uint8_t> silencing_bytes() {
  std::vector<std::uint8_t> silencing;
  for (int channel = 9; channel >= 1; --channel) {
    silencing.insert(silencing.end(),
                     {static_cast<std::uint8_t>(0xB0 + channel), 0x7B, 0x00, 0x79, 0x00, 0x07, 0x64, 0x0A, 0x40});
  }
  silencing.insert(silencing.end(), {0xF0, 0x41, 0x10, 0x16, 0x12, 0x20, 0x00, 0x00});
  for (char c : std::string("Quorvantel Software ")) silencing.push_back(static_cast<std::uint8_t>(c));
  silencing.insert(silencing.end(), {0x24, 0xF7});
  return silencing;
}

// The end of a run that leaves a page and then the program: the last
// silencings come back to back before the interface's reset, with no track
// output between them, and, read as the module reads them, no note sounds
// after them nor is struck once they began.
inline void expect_final_stops_leave_nothing_sounding(const RunResult& r) {
  const std::vector<std::uint8_t> silencing = silencing_bytes();
  // Leaving the page stops, leaving the program stops, and the shut-down
  // silences once more: at least three silencings back to back before the
  // reset, and not a byte between them. A track still running after the
  // stops would put its bytes in between.
  const std::size_t before_reset = r.log.size() - 1;
  std::size_t silencings = 0;
  for (std::size_t end = before_reset; end >= silencing.size(); end -= silencing.size()) {
    bool match = true;
    for (std::size_t k = 0; k < silencing.size() && match; ++k) {
      const LogLine& l = r.log[end - silencing.size() + k];
      match = !l.command && l.byte == silencing[k];
    }
    if (!match) break;
    ++silencings;
  }
  EXPECT_GE(silencings, 3u);
  for (std::size_t i = 2; i < before_reset; ++i) EXPECT_FALSE(r.log[i].command) << "a command byte at line " << i;

  // Read the notes as the module does (running status, note-on with
  // velocity 0 as the release, all notes off): none sounds after the last
  // stop, and no note is struck after its first silencing began.
  const std::size_t stops_begin = before_reset - silencings * silencing.size();
  std::map<int, std::map<int, int>> sounding;  // channel → note → strikes
  std::uint8_t status = 0;
  std::vector<std::uint8_t> message;
  bool in_sysex = false;
  for (std::size_t i = 0; i < before_reset; ++i) {
    if (r.log[i].command) continue;
    const std::uint8_t b = r.log[i].byte;
    if (b == 0xF0) in_sysex = true;
    if (in_sysex) {
      if (b == 0xF7) in_sysex = false;
      continue;
    }
    if (b >= 0x80) {
      status = b;
      message.clear();
      continue;
    }
    ASSERT_NE(status, 0) << "a data byte without a status at line " << i;
    message.push_back(b);
    const int kind = status & 0xF0, channel = status & 0x0F;
    const std::size_t length = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (message.size() < length) continue;
    if (kind == 0x90 && message[1] != 0) {
      EXPECT_LT(i, stops_begin) << "a note struck at line " << i << " after the stop";
      ++sounding[channel][message[0]];
    } else if (kind == 0x80 || kind == 0x90) {
      sounding[channel].erase(message[0]);
    } else if (kind == 0xB0 && message[0] == 0x7B) {
      sounding[channel].clear();
    }
    message.clear();
  }
  for (const auto& [channel, notes] : sounding) {
    for (const auto& [note, strikes] : notes) ADD_FAILURE() << "note " << note << " still on, status nibble " << channel;
  }
}

// A script of `count` keys drawn from `keys` with the generator seeded by
// `seed`, a third of them followed by a long wait, then `ending`.
inline std::string random_key_script(std::span<const char* const> keys, unsigned seed, int count,
                                     const std::string& ending) {
  std::mt19937 random(seed);
  std::string script;
  for (int i = 0; i < count; ++i) {
    script += keys[random() % keys.size()];
    script += random() % 3 == 0 ? " wait:700ms\n" : " wait:90ms\n";
  }
  return script + ending;
}

// A run that ended with the farewell: status 0, the farewell line, the
// interface's reset last, and the final stops leaving nothing sounding.
inline void expect_farewell_with_nothing_sounding(const RunResult& r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("We will now be returning you"), std::string::npos);
  // The last bytes: the final silencing, the maker text, the reset.
  ASSERT_GE(r.log.size(), 120u);
  EXPECT_EQ(r.log.back().byte, 0xFF);
  EXPECT_TRUE(r.log.back().command);
  expect_final_stops_leave_nothing_sounding(r);
}

#ifdef SMF_CHECK_PATH
// What smf_check.py (a reader of Standard MIDI Files of its own) says of
// `arguments`, run in `dir`; empty when it agrees.
inline std::string smf_check(const ScratchDir& dir, const std::string& arguments) {
  const int status = shell_status("cd '" + dir.path() + "' && /usr/bin/python3 '" SMF_CHECK_PATH "' " + arguments +
                                  " > check.txt 2>&1");
  return status == 0 ? "" : "status " + std::to_string(status) + ": " + read_file(dir / "check.txt");
}
#endif

// `program --help` as a user reads it in a terminal of 80 columns: every
// line fits, it names every exit status, and its SoundFont line names the
// one --soundfont gives, or else a file that is there or that none was
// found. Returns the text printed without --soundfont.
inline std::string expect_help_that_fits_and_tells(const std::string& program) {
  ScratchDir dir;
  std::string plain;
  for (const std::string given : {"", "/nowhere/given.sf2"}) {
    SCOPED_TRACE("--soundfont=" + given);
    const std::string option = given.empty() ? "" : " --soundfont=" + given;
    EXPECT_EQ(shell_status("'" + program + "' --help" + option + " > '" + dir / "out" + "' 2> '" + dir / "err" + "'"),
              0);
    EXPECT_EQ(read_file(dir / "err"), "");
    const std::string help = read_file(dir / "out");
    if (given.empty()) plain = help;
    std::istringstream lines(help);
    std::string soundfont;
    bool statuses = false;
    std::vector<std::string> status_names;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << line;
      if (line.rfind("SoundFont: ", 0) == 0) soundfont = line.substr(11);
      if (line == "Exit status:") statuses = true;
      else if (line.empty()) statuses = false;
      else if (statuses && line.rfind("  ", 0) == 0 && line[2] != ' ') {
        status_names.push_back(line.substr(2, line.find(' ', 2) - 2));
      }
    }
    EXPECT_EQ(status_names, (std::vector<std::string>{"0", "1", "2", "3", "4", "124", "128+N"}));
    if (!given.empty()) {
      EXPECT_EQ(soundfont, given);
    } else if (soundfont.rfind("none found", 0) != 0) {
      EXPECT_TRUE(std::ifstream(soundfont).good()) << "SoundFont: " << soundfont;
    }
  }
  return plain;
}
