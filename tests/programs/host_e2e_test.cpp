// The host around sampler_a as a user meets it: the command line, key
// scripts that cannot be read, outputs that cannot be written, MIDI
// destinations that go away, the stop signals and the silence that every
// run the host ends sends. All through the real binary.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

const std::string SAMPLER = SAMPLER_A_PATH;
// Holds no line end: comparisons with the whole standard output add one, while the screen file is
// searched for the bare text.
const std::string FAREWELL = "We will now be returning you to your regularly scheduled program.";

// What the host sends a sound module when it ends a run: every channel's
// all-notes-off and reset-all-controllers.
std::string silence() {
  std::string bytes;
  for (int channel = 0; channel < 16; ++channel) {
    // One status byte serves both controller pairs by running status, so a channel takes 5 bytes
    // and the whole silence 80. Appending a list of characters keeps the zero bytes, which a C
    // string would end at.
    bytes += {static_cast<char>(0xB0 | channel), 0x7B, 0x00, 0x79, 0x00};
  }
  return bytes;
}

pid_t start(const ScratchDir& dir, const std::vector<std::string>& args) { return start_program(SAMPLER, dir, args); }

bool ends_with_silence(const std::string& raw) {
  const std::string s = silence();
  // The size is compared first because the subtraction is unsigned and would wrap when the output
  // is shorter than the silence.
  return raw.size() >= s.size() && raw.compare(raw.size() - s.size(), s.size(), s) == 0;
}

std::vector<std::string> folder_entries(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  // A directory iterator promises no order, so the names are sorted to compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// One row of the table test: the script is written, the command run through the shell, then the
// status, the message and finally the optional check are tried. A null script writes no keys.txt,
// which leaves the command free to make its own or to go without.
struct Case {
  const char* name;
  const char* script;     // written to keys.txt first, unless null
  std::string command;    // run in the scratch folder; $S is the program
  int status;
  const char* message;    // a part of what it prints on standard error
  // A plain function pointer, so the lambdas in the table cannot capture; what they need comes
  // through the arguments or from the constants above.
  void (*check)(const ScratchDir&, const std::string& out);
};

const Case CASES[] = {
    {"an unknown option", nullptr, "$S --no-such-option", 2, "--no-such-option", nullptr},
    {"a destination that is none", nullptr, "$S --keys=/dev/null --midi=tape:x", 2, "not a destination", nullptr},
    {"an empty value does not take the next argument", "sync Esc", "$S --keys=keys.txt --screen= --midi=log:m.log", 2,
     "--screen=: the value is empty",
     [](const ScratchDir& dir, const std::string&) {
       EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"err", "keys.txt", "out"})) << "nothing was written";
     }},
    {"an empty value given apart", "sync Esc", "$S --keys=keys.txt --screen ''", 2, "--screen: the value is empty",
     nullptr},
    {"a number too large for a wait", nullptr, "printf 'sync wait:%0400dms' 9 | tr 0 9 > keys.txt; $S --keys=keys.txt", 2,
     "line 1: cannot read 'wait:9999999999999999999999999999999999", nullptr},
    {"a token is quoted up to 40 characters",
     nullptr, "python3 -c \"print('F1\\n' + 'x' * 47000)\" > keys.txt; $S --keys=keys.txt", 2,
     "line 2: cannot read 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' (47000 characters; the first 40 shown)",
     [](const ScratchDir& dir, const std::string&) { EXPECT_LT(read_file(dir / "err").size(), 200u); }},
    {"a NUL inside a token is shown", nullptr, "printf 'F1 a\\0b' > keys.txt; $S --keys=keys.txt", 2,
     "cannot read 'a\\x00b'", nullptr},
    {"--gm with no file to write", "sync Esc", "$S --keys=keys.txt --gm --midi=log:m.log", 2,
     "--gm is for --record or --export, and neither was given",
     [](const ScratchDir& dir, const std::string&) {
       EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"err", "keys.txt", "out"})) << "nothing was run";
     }},
    {"a key script that is a directory", nullptr, "mkdir d; $S --keys=d", 2, "cannot read the key script d: it is a directory",
     nullptr},
    {"a key script that is not there", nullptr, "$S --keys=missing.txt", 2, "cannot read the key script missing.txt",
     nullptr},
    {"a closed standard input as the key script", nullptr, "$S --keys=- <&-", 2,
     "cannot read the key script on standard input", nullptr},
    {"an output over the key script", "sync Esc", "$S --keys=keys.txt --screen=./keys.txt", 2,
     "--screen=./keys.txt would overwrite the key script keys.txt",
     [](const ScratchDir& dir, const std::string&) { EXPECT_EQ(read_file(dir / "keys.txt"), "sync Esc"); }},
    {"two outputs in one file", "sync Esc", "$S --keys=keys.txt --screen=o.txt --midi=log:./o.txt", 2,
     "--screen=o.txt and --midi=log:./o.txt name the same file", nullptr},
    {"a log that cannot be opened", "sync Esc", "$S --keys=keys.txt --midi=log:no/such/dir.log", 4,
     "cannot write the MIDI log no/such/dir.log", nullptr},
    {"a log that cannot be written whole", "sync Esc", "$S --keys=keys.txt --midi=log:/dev/full", 4,
     "cannot write the MIDI log /dev/full: No space left on device", nullptr},
    {"a screen file that cannot be written whole", "sync Esc", "$S --keys=keys.txt --screen=/dev/full", 4,
     "cannot write the screen file /dev/full: No space left on device",
     [](const ScratchDir&, const std::string& out) { EXPECT_EQ(out, FAREWELL + "\n") << "the run itself went on"; }},
    {"a raw device that refuses its bytes", "sync F6 sync Esc Esc", "$S --keys=keys.txt --midi=raw:/dev/full", 0,
     "raw:/dev/full can no longer be written (No space left on device)",
     [](const ScratchDir&, const std::string& out) { EXPECT_EQ(out, FAREWELL + "\n"); }},
    {"the farewell", "sync F2 sync F1 sync Esc sync Esc", "$S --keys=keys.txt --midi=raw:raw.bin", 0, "",
     [](const ScratchDir& dir, const std::string&) { EXPECT_TRUE(ends_with_silence(read_file(dir / "raw.bin"))); }},
    {"a script used up while music plays", "sync F1 sync F1 sync", "$S --keys=keys.txt --midi=raw:raw.bin", 3, "",
     [](const ScratchDir& dir, const std::string&) { EXPECT_TRUE(ends_with_silence(read_file(dir / "raw.bin"))); }},
    {"the time limit", "sync wait:90000s", "$S --keys=keys.txt --midi=raw:raw.bin", 124,
     "the run went past its time limit of 24 hours",
     [](const ScratchDir& dir, const std::string&) { EXPECT_TRUE(ends_with_silence(read_file(dir / "raw.bin"))); }},
    {"an audio file with another destination", "sync Esc", "$S --keys=keys.txt --midi=log:m.log --audio=file:a.wav", 2,
     "--audio is for the built-in synthesizer, and the MIDI goes to log:m.log", nullptr},
    {"voices with another destination", "sync Esc", "$S --keys=keys.txt --midi=log:m.log --voices=gm", 2,
     "--voices is for the built-in synthesizer, and the MIDI goes to log:m.log", nullptr},
    {"voices that are neither", "sync Esc", "$S --keys=keys.txt --voices=fm", 2, "--voices: fm not in {partials,gm}",
     nullptr},
    {"no terminal and no key script", nullptr, "$S", 2, "standard input is not a terminal", nullptr},
    {"a terminal that cannot place the cursor", nullptr, "TERM=dumb script -qec $S /dev/null", 2,
     "this terminal (TERM=dumb) cannot place the cursor", nullptr},
};

TEST(HostTest, CommandLineScriptsAndOutputsFailClearlyOrGoOn) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.script) write_file(dir / "keys.txt", c.script);
    std::string command = c.command;
    // Puts the quoted program path in for every $S before the shell could expand it as a variable.
    // The search starts from the front each time, so the loop ends only as long as the path itself
    // holds no $S.
    for (std::size_t at; (at = command.find("$S")) != std::string::npos;) command.replace(at, 2, "'" + SAMPLER + "'");
    // Input comes from /dev/null unless the case closes it itself, so the case without a terminal
    // holds even when the tests are started from one.
    const std::string redirect = command.find("<&-") == std::string::npos ? " < /dev/null" : "";
    // The braces make the redirections cover every command of a case, and the status is that of
    // the last one, the program in "mkdir d; $S --keys=d". The cd comes first, so out and err land
    // in the scratch folder.
    const int status = shell_status("cd '" + dir.path() + "' && { " + command + "; } > out 2> err" + redirect);
    EXPECT_EQ(status, c.status);
    const std::string out = read_file(dir / "out"), err = read_file(dir / "err");
    // A terminal's messages come back through script(1) on its output.
    EXPECT_NE((err + out).find(c.message), std::string::npos) << "standard error: " << err << "\noutput: " << out;
    // A refusal stays on one line even when the bad token has 47000 characters. An empty err is
    // passed over because under script(1) the message arrives in out.
    if ((c.status == 2 || c.status == 4) && !err.empty()) {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    }
    if (c.check) c.check(dir, out);
  }
}

TEST(HostTest, HelpFitsEightyColumnsWithTheKeysStatusesSoundFontAndExamples) {
  const std::string help = expect_help_that_fits_and_tells(SAMPLER);
  for (const char* expected : {"\n  F1-F7 ", "\n  F10 ", "\n  Alt+0 ", "\nExamples:\n", "\n    sampler_a --"}) {
    EXPECT_NE(help.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(help.find("NIMBERGAST"), std::string::npos) << "the other program's keys";
}

// Where nothing is heard, the user learns it in one row of 80 columns:
// under the PC's screen when the terminal has a row there, else on
// standard error after the farewell; and why, on standard error when the
// run ends. The JACK server asked for runs under a name no server has, so
// that no machine has the sound device.
TEST(HostTest, TheNoSoundNoticeReachesATerminalOfEightyByTwentyFive) {
  const std::string notice = "sampler_a: no audio output; --audio=file:out.wav writes the sound to a file";
  const std::string reasons = "sampler_a: the audio outputs tried: no JACK server";
  ASSERT_LE(notice.size(), 80u);
  for (const int rows : {25, 30}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    ScratchDir dir;
    const std::string command = "cd '" + dir.path() + "' && (sleep 2; printf '\\033'; sleep 1) | TERM=xterm " +
                                "JACK_DEFAULT_SERVER=sampler-e2e-none-" + std::to_string(getpid()) +
                                " script -qfec \"stty rows " + std::to_string(rows) + " cols 80; '" + SAMPLER +
                                "' --audio=jack\" /dev/null > out 2> err";
    EXPECT_EQ(shell_status(command), 0) << read_file(dir / "err");
    // The program's standard output and error both reach the terminal.
    const std::string out = read_file(dir / "out");
    const std::size_t farewell = out.find(FAREWELL);
    ASSERT_NE(farewell, std::string::npos) << out;
    const std::string after = out.substr(farewell + FAREWELL.size());
    if (rows == 25) {
      EXPECT_EQ(after, "\r\n" + notice + "\r\n" + reasons + "\r\n");
    } else {
      EXPECT_EQ(after, "\r\n" + reasons + "\r\n") << "the notice said once, on the terminal's row";
      EXPECT_NE(out.substr(0, farewell).find(notice), std::string::npos) << "drawn whole under the screen";
    }
  }
}

TEST(HostTest, EveryStopSignalEndsTheRunWithSilenceAndItsFiles) {
  // On the real clock the upload and the theme take their time; each run
  // is stopped while the theme plays (its first notes come after 2.7 s),
  // with notes sounding for the recording to close.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<pid_t> pids;
  for (int s : signals) {
    (void)s;
    dirs.push_back(std::make_unique<ScratchDir>());
    const ScratchDir& dir = *dirs.back();
    write_file(dir / "keys.txt", "sync F3 sync F1 wait:60s");
    pids.push_back(start(dir, {"--keys=" + (dir / "keys.txt"), "--realtime", "--midi=raw:" + (dir / "raw.bin"),
                               "--screen=" + (dir / "screen.txt"), "--record=" + (dir / "r.mid")}));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  for (std::size_t i = 0; i < pids.size(); ++i) kill(pids[i], signals[i]);
  for (std::size_t i = 0; i < pids.size(); ++i) {
    SCOPED_TRACE(strsignal(signals[i]));
    const ScratchDir& dir = *dirs[i];
    EXPECT_EQ(wait_for(pids[i]), 128 + signals[i]);
    const std::string raw = read_file(dir / "raw.bin");
    EXPECT_GT(raw.size(), 2000u) << "the buffered bytes were written, the BROSKANDE upload among them";
    EXPECT_TRUE(ends_with_silence(raw));
    EXPECT_NE(read_file(dir / "screen.txt").find("BROSKANDE"), std::string::npos) << "the screen file is there";
    EXPECT_EQ(smf_check(dir, "closed r.mid"), "") << "the recording is whole, its notes closed";
  }
}

// Ctrl+Z in a process group of its own, which its parent can continue,
// stops the run until SIGCONT, as SIGTSTP stops any program; in an
// orphaned one (a session of its own here), which nothing would continue,
// it does not stop. Either way the module is silenced first and the run
// goes on where it was.
TEST(HostTest, CtrlZSilencesTheModuleWhileStoppedAndTheRunGoesOnWhereItWas) {
  const struct {
    const char* name;
    short spawn_flags;
    bool stops;
  } cases[] = {
      {"a process group of its own", POSIX_SPAWN_SETPGROUP, true},
      {"an orphaned process group", POSIX_SPAWN_SETSID, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // On the real clock, stopped while the theme plays (its first notes
    // come after 2.7 s), then taken up to the farewell.
    write_file(dir / "keys.txt", "sync F3 sync F1 wait:3s Esc sync Esc");
    const pid_t pid = start_program(SAMPLER, dir,
                                    {"--keys=" + (dir / "keys.txt"), "--realtime", "--midi=raw:" + (dir / "raw.bin"),
                                     "--record=" + (dir / "r.mid")},
                                    c.spawn_flags);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    kill(pid, SIGTSTP);
    // Stopped, or ended: whichever comes first, within half a minute.
    int raw_status = 0;
    pid_t reported = 0;
    for (int i = 0; i < 3000 && (reported = waitpid(pid, &raw_status, WUNTRACED | WNOHANG)) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reported != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FAIL() << "neither stopped nor ended within half a minute";
    }
    EXPECT_EQ(WIFSTOPPED(raw_status), c.stops);
    std::string at_stop = read_file(dir / "raw.bin");
    if (WIFSTOPPED(raw_status)) {
      EXPECT_EQ(WSTOPSIG(raw_status), SIGTSTP);
      EXPECT_TRUE(ends_with_silence(at_stop)) << "silenced before it stopped, the bytes held back written first";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(read_file(dir / "raw.bin"), at_stop) << "nothing while it is stopped";
      kill(pid, SIGCONT);
      raw_status = 0;
      waitpid(pid, &raw_status, 0);
    } else {
      at_stop = at_stop.substr(0, at_stop.find(silence()) + silence().size());
    }
    ASSERT_TRUE(WIFEXITED(raw_status));
    EXPECT_EQ(WEXITSTATUS(raw_status), 0) << read_file(dir / "err");
    EXPECT_EQ(read_file(dir / "out"), FAREWELL + "\n");
    const std::string raw = read_file(dir / "raw.bin");
    EXPECT_EQ(raw.compare(0, at_stop.size(), at_stop), 0);
    EXPECT_GT(raw.size(), at_stop.size() + 200) << "the theme went on after the silence, and the farewell";
    // The silences taken out, the module reads what the program sent: the
    // stream was taken up where the silence cut into it.
    EXPECT_EQ(smf_check(dir, "matches-raw r.mid raw.bin"), "");
  }
}

// What a terminal shows of the program, read from a pseudo-terminal's
// other side.
class TerminalOutput {
 public:
  explicit TerminalOutput(int fd) : fd_(fd) {}
  // Reads until `text` has come since `from`, for up to ten seconds.
  bool wait_for_text(const std::string& text, std::size_t from) {
    for (int i = 0; i < 1000; ++i) {
      if (text_.find(text, from) != std::string::npos) return true;
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 10) == 1) {
        char bytes[4096];
        const ssize_t n = read(fd_, bytes, sizeof bytes);
        if (n > 0) text_.append(bytes, static_cast<std::size_t>(n));
      }
    }
    return false;
  }
  const std::string& text() const { return text_; }

 private:
  int fd_;
  std::string text_;
};

// The program, its MIDI to `raw`, as a shell runs a job: in a process
// group of its own that has the terminal, under a session leader that
// waits for it and tells `report` the job's id, then a byte each time the
// job stops; the leader ends with the job's status.
pid_t start_job_on_terminal(const std::string& raw, int& terminal_fd, int report) {
  const std::string midi = "--midi=raw:" + raw;
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  const pid_t leader = forkpty(&terminal_fd, nullptr, nullptr, &size);
  if (leader != 0) return leader;
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    setenv("TERM", "xterm", 1);
    execl(SAMPLER.c_str(), SAMPLER.c_str(), midi.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (write(report, &job, sizeof job) != sizeof job) _exit(126);
  int status = 0;
  while (waitpid(job, &status, WUNTRACED) == job) {
    if (!WIFSTOPPED(status)) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    if (write(report, "T", 1) != 1) _exit(126);
  }
  _exit(126);
}

// Whether a byte came on `fd` within ten seconds.
bool byte_within_ten_seconds(int fd) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  return poll(&ready, 1, 10'000) == 1 && read(fd, &byte, 1) == 1;
}

TEST(HostTest, CtrlZInTheTerminalGivesItBackAndTakesItAgain) {
  ScratchDir dir;
  const std::string raw = dir / "raw.bin";
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int fd = -1;
  const pid_t leader = start_job_on_terminal(raw, fd, report[1]);
  ASSERT_GE(leader, 0);
  close(report[1]);
  pid_t job = -1;
  ASSERT_EQ(read(report[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
  // xterm's sequences for entering and leaving the alternate screen.
  const std::string enter = "\033[?1049h", leave = "\033[?1049l";
  TerminalOutput terminal(fd);
  const bool drawn = terminal.wait_for_text("EXIT SAMPLER", 0);
  const bool written = drawn && write(fd, "\x1a", 1) == 1;  // Ctrl+Z
  const bool stopped = written && byte_within_ten_seconds(report[0]);
  if (!stopped) kill(job, SIGKILL);
  ASSERT_TRUE(stopped) << terminal.text();
  std::size_t mark = terminal.text().size();
  EXPECT_TRUE(terminal.wait_for_text(leave, mark)) << "the terminal given back";
  EXPECT_TRUE(ends_with_silence(read_file(raw)));
  mark = terminal.text().size();
  kill(job, SIGCONT);
  EXPECT_TRUE(terminal.wait_for_text(enter, mark)) << "the terminal taken again";
  EXPECT_TRUE(terminal.wait_for_text("EXIT SAMPLER", mark)) << "and drawn whole";
  // Esc twice, each on its own so that it is not read as a sequence.
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(write(fd, "\033", 1), 1);
  }
  EXPECT_TRUE(terminal.wait_for_text(FAREWELL, mark)) << terminal.text().substr(mark);
  EXPECT_EQ(wait_for(leader), 0);
  close(report[0]);
  close(fd);
}

TEST(HostTest, AFifoWhoseReaderGoesAwayIsDroppedAndTheRunGoesOn) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // On the real clock, so that the reader has surely gone when the program
  // leaves the menu and silences the module.
  write_file(dir / "keys.txt", "sync wait:300ms Esc");
  // The reader takes ten bytes and leaves.
  const pid_t reader = fork();
  // The child's open blocks until the program opens the FIFO for writing, so the reader may be
  // started first.
  if (reader == 0) {
    const int fd = open((dir / "fifo").c_str(), O_RDONLY);
    char bytes[10];
    // A read from a FIFO may return fewer bytes than asked for, so it is repeated until ten have
    // come, the writer closes or an error occurs.
    for (std::size_t got = 0; got < sizeof bytes;) {
      const ssize_t n = read(fd, bytes + got, sizeof bytes - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // The child is a copy of the test process: returning from here would run the destructor of its
    // ScratchDir and delete the folder the program is using. _exit also skips the exit handlers
    // and buffered output inherited from the parent.
    _exit(0);
  }
  const pid_t pid = start(dir, {"--keys=" + (dir / "keys.txt"), "--realtime", "--midi=raw:" + (dir / "fifo"),
                                "--screen=" + (dir / "screen.txt")});
  // A program killed by SIGPIPE, signal 13, would give 141 here; 0 means that it outlived the
  // broken pipe and reached the farewell.
  EXPECT_EQ(wait_for(pid), 0);
  // Without this the waitpid below could hang on a child still blocked in open. A child that has
  // already ended keeps its process number until it is waited for, so the signal cannot reach
  // another process.
  kill(reader, SIGKILL);  // in case the program never opened the FIFO
  waitpid(reader, nullptr, 0);
  EXPECT_NE(read_file(dir / "err").find("/fifo can no longer be written (Broken pipe)"), std::string::npos)
      << read_file(dir / "err");
  EXPECT_EQ(read_file(dir / "out"), FAREWELL + "\n");
  EXPECT_NE(read_file(dir / "screen.txt").find(FAREWELL), std::string::npos);
}

TEST(HostTest, AFifoWithoutAReaderIsWaitedForAndSaysSo) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  write_file(dir / "keys.txt", "sync Esc");
  const pid_t pid = start(dir, {"--keys=" + (dir / "keys.txt"), "--midi=raw:" + (dir / "fifo")});
  // The notice has to be seen before cat starts, because cat is the reader the program is waiting
  // for.
  EXPECT_TRUE(appears(dir / "err", "/fifo is a FIFO that no program reads yet: waiting for a reader"))
      << read_file(dir / "err");
  // cat ends when the program closes the FIFO. If that never happens, timeout stops it after 10
  // seconds with status 124, and the check fails instead of hanging. The program needs this reader
  // to finish, so it is waited for only afterwards.
  EXPECT_EQ(shell_status("timeout 10 cat '" + (dir / "fifo") + "' > '" + (dir / "read.bin") + "'"), 0);
  EXPECT_EQ(wait_for(pid), 0);
  // The closing silence alone is 80 bytes, so more than 100 shows that earlier output came through
  // too.
  EXPECT_GT(read_file(dir / "read.bin").size(), 100u) << "start-up, then the silence of leaving";
}

}  // namespace
