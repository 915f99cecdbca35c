// sampler_a through the built-in synthesizer as a user hears it: a piece
// rendered to a sound file with the real FluidSynth and TimGM6mb (the
// SoundFont the set-up installs, named, whichever others the machine has),
// its notes where the MIDI log puts them, muted parts silent, and the
// default start on a machine with no sound device.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "midi/parser.h"

namespace {

const std::string SAMPLER = SAMPLER_A_PATH;
const std::string FAREWELL = "We will now be returning you to your regularly scheduled program.";
// The sounds these tests measure are TimGM6mb's.
const std::string TIMGM6MB_FILE = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string TIMGM6MB = "--soundfont=" + TIMGM6MB_FILE;

struct Audio {
  int rate = 0;
  std::vector<float> mono;  // the two channels' mean
  float peak = 0;           // the largest magnitude of either channel
  double seconds() const { return rate ? static_cast<double>(mono.size()) / rate : 0.0; }
};

Audio read_audio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Audio audio;
  if (!file) return audio;
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  audio.rate = info.samplerate;
  for (const float sample : frames) audio.peak = std::max(audio.peak, std::abs(sample));
  for (std::size_t i = 0; i + 1 < frames.size(); i += static_cast<std::size_t>(info.channels)) {
    audio.mono.push_back((frames[i] + frames[i + 1]) / 2);
  }
  return audio;
}

double rms(const Audio& audio, double from_s, double to_s) {
  const auto a = static_cast<std::size_t>(std::max(0.0, from_s) * audio.rate);
  const auto b = std::min(audio.mono.size(), static_cast<std::size_t>(to_s * audio.rate));
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double{audio.mono[i]} * audio.mono[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
}

// The times of the log's note-ons, in ms, as the module receives them.
std::vector<double> note_on_times_ms(const std::string& log) {
  std::vector<double> times;
  midi::Parser parser;
  std::istringstream lines(log);
  unsigned long long time_us = 0, tick = 0;
  char kind = 0;
  std::string byte;
  while (lines >> time_us >> tick >> kind >> byte) {
    if (kind != 'd') continue;
    const auto message = parser.feed(static_cast<std::uint8_t>(std::stoi(byte, nullptr, 16)));
    if (message.size() == 3 && (message[0] & 0xF0) == 0x90 && message[2] != 0) {
      times.push_back(static_cast<double>(time_us) / 1000.0);
    }
  }
  return times;
}

// Where the sound's energy rises sharply out of what came before: the mean
// square of each quarter millisecond against that of the ten milliseconds
// before it; the onset is where the rise began, the first quarter above
// twice what came before.
std::vector<double> onsets_ms(const Audio& audio) {
  const auto window = static_cast<std::size_t>(audio.rate / 4000);
  const double window_ms = static_cast<double>(window) * 1000.0 / audio.rate;
  std::vector<double> energy;
  for (std::size_t at = 0; at + window <= audio.mono.size(); at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += double{audio.mono[i]} * audio.mono[i];
    energy.push_back(sum / static_cast<double>(window));
  }
  constexpr double FLOOR = 1e-6;      // about -60 dB
  constexpr double RISE = 20.0;       // thirteen decibels over what came before
  constexpr std::size_t BEFORE = 40;  // quarters: ten milliseconds
  constexpr std::size_t GAP = 120;    // quarters between two onsets at least
  std::vector<double> found;
  std::size_t last = 0;
  for (std::size_t k = BEFORE; k < energy.size(); ++k) {
    double before = 0;
    for (std::size_t j = k - BEFORE; j < k; ++j) before += energy[j];
    before = before / BEFORE + FLOOR / 10;
    if (energy[k] <= FLOOR || energy[k] <= RISE * before || (!found.empty() && k - last < GAP)) continue;
    std::size_t start = k;
    while (start > k - BEFORE && energy[start - 1] > 2 * before) --start;
    found.push_back(static_cast<double>(start) * window_ms);
    last = k;
  }
  return found;
}

std::string run(const ScratchDir& dir, const std::string& script, const std::string& options) {
  write_file(dir / "keys.txt", script);
  const int status = shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' --keys=keys.txt " + options +
                                  " > out 2> err < /dev/null");
  return "status " + std::to_string(status) + ", " + read_file(dir / "err");
}

// The TALMERAN theme: its Morse code and its music, on the virtual clock.
const std::string THEME = "sync F1 sync F1 wait:20s F10 sync Esc sync Esc";

// The theme with each way of voicing the memory timbres: as long as the
// run and its tail, silent before its first note, heard, never clipping,
// and every onset within 3 ms of a note-on of the log.
TEST(SynthTest, APieceSoundsWhereItsLogPutsItsNotes) {
  ScratchDir dir;
  ASSERT_EQ(run(dir, THEME, "--midi=log:m.log"), "status 0, ");
  const std::vector<double> notes = note_on_times_ms(read_file(dir / "m.log"));
  ASSERT_GT(notes.size(), 100u);
  const std::string log = read_file(dir / "m.log");
  const double end_s = std::stod(log.substr(log.rfind('\n', log.size() - 2) + 1)) / 1e6;
  for (const char* voices : {"partials", "gm"}) {
    SCOPED_TRACE(voices);
    ASSERT_EQ(run(dir, THEME, TIMGM6MB + " --voices=" + voices + " --audio=file:theme.wav"), "status 0, ");
    const Audio audio = read_audio(dir / "theme.wav");
    ASSERT_EQ(audio.rate, 44100);
    EXPECT_NEAR(audio.seconds(), end_s + 2.0, 0.05);
    EXPECT_LT(rms(audio, 0, notes.front() / 1000 - 0.01), 1e-4) << "silence before the first note";
    EXPECT_GT(rms(audio, notes.front() / 1000, notes.front() / 1000 + 10), 0.01) << "the theme is heard";
    EXPECT_LT(audio.peak, 1.0f) << "it never clips";

    const std::vector<double> onsets = onsets_ms(audio);
    ASSERT_GE(onsets.size(), 10u) << "the Morse code's beeps start out of silence";
    int matched = 0;
    for (const double onset : onsets) {
      const auto next = std::lower_bound(notes.begin(), notes.end(), onset - 3.0);
      const bool near = next != notes.end() && std::abs(*next - onset) <= 3.0;
      EXPECT_TRUE(near) << "an onset at " << onset << " ms, the next note from 3 ms before at "
                        << (next != notes.end() ? *next : -1.0) << " ms";
      matched += near;
    }
    EXPECT_EQ(matched, static_cast<int>(onsets.size()));
  }
}

// The first moment the sound is heard, in seconds.
double first_sound_s(const Audio& audio) {
  for (std::size_t i = 0; i < audio.mono.size(); ++i) {
    if (std::abs(audio.mono[i]) > 0.001f) return static_cast<double>(i) / audio.rate;
  }
  return audio.seconds();
}

TEST(SynthTest, MutedPartsAreSilentInWhatIsHeardAndKeptInTheRecording) {
  const std::string ALL = "mute:1 mute:2 mute:3 mute:4 mute:5 mute:6 mute:7 mute:8 mute:9 ";
  const std::string END = "F10 sync Esc sync Esc";
  const struct {
    const char* name;
    std::string script;
    std::string options;
    bool heard_early, heard_late;  // in the theme's first seconds, and in its last before the stop
  } cases[] = {
      {"nothing muted", "sync F1 sync F1 wait:20s " + END, "", true, true},
      {"every part muted from the start", "sync F1 sync F1 wait:20s " + END, "--mute=1,2,3,4,5,6,7,8,9", false, false},
      {"every part muted by the script while the theme plays", "sync F1 sync F1 wait:10s " + ALL + "wait:10s " + END,
       "", true, false},
      {"every part muted, then every mute cleared", ALL + "sync F1 sync F1 wait:10s mute:0 wait:10s " + END, "", false,
       true},
  };
  std::string recording;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_EQ(run(dir, c.script, TIMGM6MB + " --audio=file:a.wav --record=r.mid " + c.options), "status 0, ");
    const Audio audio = read_audio(dir / "a.wav");
    // The upload takes the theme's first seconds; the stop comes twenty
    // seconds after the key, two before the file's tail ends.
    const double stop = audio.seconds() - 2.0;
    const double start = stop - 20.0 + 4.0;
    EXPECT_EQ(rms(audio, start, start + 4) > 0.003, c.heard_early) << rms(audio, start, start + 4);
    EXPECT_EQ(rms(audio, stop - 5, stop - 1) > 0.003, c.heard_late) << rms(audio, stop - 5, stop - 1);
    if (c.heard_early || c.heard_late) {
      EXPECT_LT(first_sound_s(audio), stop);
    }
    // What the interface sent is the same, muted or not.
    if (recording.empty()) recording = read_file(dir / "r.mid");
    EXPECT_EQ(read_file(dir / "r.mid"), recording);
  }
}

TEST(SynthTest, TheExportWritesEverySelectionsSoundBesideItsFile) {
  ScratchDir dir;
  ASSERT_EQ(shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' --export=x --export-audio=wav " + TIMGM6MB + " > out 2> err"), 0)
      << read_file(dir / "err");
  // The sound is rendered on every core the process may use; on one core
  // it comes out the same, byte for byte.
  ASSERT_EQ(shell_status("cd '" + dir.path() + "' && taskset -c 0 '" + SAMPLER +
                         "' --export=one --export-audio=wav " + TIMGM6MB + " > out 2> err"),
            0)
      << read_file(dir / "err");
  EXPECT_EQ(read_file(dir / "one/sampler_a/index.txt"), read_file(dir / "x/sampler_a/index.txt"));
  std::istringstream index(read_file(dir / "x/sampler_a/index.txt"));
  std::string line;
  int files = 0;
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string name;
    double seconds = 0;
    fields >> name >> seconds;
    SCOPED_TRACE(name);
    const std::string wav = name.substr(0, name.size() - 3) + "wav";
    const Audio audio = read_audio(dir / ("x/sampler_a/" + wav));
    EXPECT_NEAR(audio.seconds(), seconds + 2.0, 0.01) << "the selection and the tail after it";
    EXPECT_GT(rms(audio, 0, audio.seconds()), 0.001) << "it is heard";
    EXPECT_TRUE(read_file(dir / ("x/sampler_a/" + wav)) == read_file(dir / ("one/sampler_a/" + wav)));
    ++files;
  }
  EXPECT_EQ(files, 56);
}

// The value of the Vorbis comment NAME=... in a file, or -1.
long long vorbis_comment(const std::string& bytes, const std::string& name) {
  const std::size_t at = bytes.find(name + "=");
  if (at == std::string::npos) return -1;
  return std::stoll(bytes.substr(at + name.size() + 1, 20));
}

// An Ogg file carries its selection's loop, in frames, where the index says
// it is; a selection without a loop has none.
TEST(SynthTest, TheExportMarksTheLoopOfEachOggFile) {
  ScratchDir dir;
  ASSERT_EQ(shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' --export=x --export-audio=ogg " + TIMGM6MB + " > out 2> err"), 0)
      << read_file(dir / "err");
  std::istringstream index(read_file(dir / "x/sampler_a/index.txt"));
  std::string line;
  int loops = 0;
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string name, how, loop;
    double seconds = 0, start = 0, length = 0;
    fields >> name >> seconds >> how >> loop >> start >> length;
    SCOPED_TRACE(line);
    const std::string bytes = read_file(dir / ("x/sampler_a/" + name.substr(0, name.size() - 3) + "ogg"));
    if (loop != "loop") {
      EXPECT_EQ(vorbis_comment(bytes, "LOOPSTART"), -1);
      continue;
    }
    EXPECT_NEAR(static_cast<double>(vorbis_comment(bytes, "LOOPSTART")) / 44100, start, 0.001);
    EXPECT_NEAR(static_cast<double>(vorbis_comment(bytes, "LOOPLENGTH")) / 44100, length, 0.001);
    ++loops;
  }
  EXPECT_GE(loops, 1);
}

// Whatever the output, heard or not, and in an export with audio: one line
// and status 4 before anything starts, and nothing written.
TEST(SynthTest, ASoundFontThatIsNotThereOrIsNoSoundFontStopsTheRunBeforeItStarts) {
  const struct {
    const char* file;
    const char* why;
  } soundfonts[] = {
      {"missing.sf2", "No such file or directory"},
      {"text.sf2", "not a SoundFont file"},
  };
  const char* outputs[] = {
      "--keys=keys.txt --audio=none",
      "--keys=keys.txt --audio=jack",
      "--keys=keys.txt",
      "--keys=keys.txt --audio=file:a.wav",
      "--keys=keys.txt --audio=file:a.ogg --record=r.mid",
      "--export=x --export-audio=wav",
  };
  for (const auto& [file, why] : soundfonts) {
    for (const char* output : outputs) {
      SCOPED_TRACE(std::string(file) + " " + output);
      ScratchDir dir;
      write_file(dir / "text.sf2", "This is not a SoundFont, only some text.\n");
      write_file(dir / "keys.txt", "sync F1 sync F1 wait:1s F10 sync Esc sync Esc");
      const int status = shell_status("cd '" + dir.path() + "' && '" + SAMPLER + "' " + output +
                                      " --soundfont=" + file + " > out 2> err < /dev/null");
      EXPECT_EQ(status, 4);
      EXPECT_EQ(read_file(dir / "err"), "sampler_a: cannot load the SoundFont " + std::string(file) + ": " + why + "\n");
      EXPECT_EQ(read_file(dir / "out"), "");
      for (const char* written : {"a.wav", "a.ogg", "r.mid", "x"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / written)) << written;
      }
    }
  }
}

// A sound file on a full disk (a link to /dev/full) ends the run with one
// line naming the file and the system's reason, and status 4, whichever the
// format; built with the leak checker, nothing is left unfreed either.
TEST(SynthTest, ASoundFileOnAFullDiskEndsTheRunWithOneLineNamingIt) {
  for (const char* name : {"full.wav", "full.flac", "full.ogg"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    ASSERT_EQ(shell_status("ln -s /dev/full '" + (dir / name) + "'"), 0);
    const std::string result = run(dir, THEME, TIMGM6MB + " --audio=file:" + name);
    EXPECT_EQ(result.rfind("status 4, sampler_a: " + std::string(name) + ": cannot be written", 0), 0u) << result;
    EXPECT_EQ(result.substr(result.find(" (")), " (No space left on device)\n") << result;
  }
}

// A machine with no sound device: started with no option at all in a
// terminal, the sampler shows its menu and the status line, and leaves on
// Escape.
TEST(SynthTest, TheDefaultStartRunsWithoutAnAudioDevice) {
  ScratchDir dir;
  const std::string command = "cd '" + dir.path() + "' && (sleep 2; printf '\\033'; sleep 1) | TERM=xterm COLUMNS=80 " +
                              "LINES=30 script -qfec \"stty rows 30 cols 80; '" + SAMPLER + "'\" /dev/null > out 2> err";
  EXPECT_EQ(shell_status(command), 0) << read_file(dir / "err");
  const std::string out = read_file(dir / "out");
  EXPECT_NE(out.find("TALMERAN"), std::string::npos) << "the menu was drawn";
  EXPECT_NE(out.find("no audio output"), std::string::npos) << "the status line says there is no sound";
  EXPECT_NE(out.find("MT-32 display"), std::string::npos);
  EXPECT_NE(out.find(FAREWELL), std::string::npos) << "it left on Escape";
}

// --gm through another player: the General MIDI recording of a run played
// by FluidSynth's own command-line player, whose notes start where our
// render of the same run starts them, with the same sound. Both use
// TimGM6mb, named, so that neither depends on which one is installed.

// How much later `theirs` sounds what `ours` sounds from `at_ms` on, in
// ms: the lag within `search_ms` either way at which the two waveforms over
// the 25 ms from 5 ms before `at_ms` agree best, and how well (the
// normalised correlation, 1 when they are alike but for their level).
std::pair<double, double> lag_ms(const Audio& ours, const Audio& theirs, double at_ms, double search_ms) {
  const auto frames = [&](double ms) { return static_cast<std::ptrdiff_t>(ms * ours.rate / 1000.0); };
  const std::ptrdiff_t from = frames(at_ms - 5.0), to = frames(at_ms + 20.0), reach = frames(search_ms);
  const auto size = static_cast<std::ptrdiff_t>(std::min(ours.mono.size(), theirs.mono.size()));
  if (from - reach < 0 || to + reach > size) return {0.0, 0.0};
  double best = -2.0;
  std::ptrdiff_t best_lag = 0;
  for (std::ptrdiff_t lag = -reach; lag <= reach; ++lag) {
    double both = 0, our_power = 0, their_power = 0;
    for (std::ptrdiff_t i = from; i < to; ++i) {
      const double a = ours.mono[static_cast<std::size_t>(i)], b = theirs.mono[static_cast<std::size_t>(i + lag)];
      both += a * b;
      our_power += a * a;
      their_power += b * b;
    }
    const double correlation = both / std::sqrt(our_power * their_power + 1e-30);
    if (correlation > best) best = correlation, best_lag = lag;
  }
  return {static_cast<double>(best_lag) * 1000.0 / ours.rate, best};
}

// BROSKANDE's machine gun: a drum struck forty times out of its own decay,
// voiced as General MIDI so that the two renders play the same sounds.
const std::string MACHINE_GUN = "sync F3 sync F4 wait:9s F10 sync Esc sync Esc";

TEST(SynthTest, TheGeneralMidiOfATuneSoundsInAnotherPlayerAsOurRenderSoundsIt) {
  if (shell_status("command -v fluidsynth > /dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "the fluidsynth command is needed (Debian package fluidsynth)";
    GTEST_SKIP() << "the fluidsynth command is not installed";
  }
  ScratchDir dir;
  ASSERT_EQ(run(dir, MACHINE_GUN, "--midi=log:m.log"), "status 0, ");
  ASSERT_EQ(run(dir, MACHINE_GUN, "--voices=gm --audio=file:ours.wav --record=gm.mid --gm " + TIMGM6MB),
            "status 0, ");
  ASSERT_EQ(shell_status("cd '" + dir.path() + "' && fluidsynth -F theirs.wav '" + TIMGM6MB_FILE +
                         "' gm.mid > fluidsynth.out 2>&1 < /dev/null"),
            0)
      << read_file(dir / "fluidsynth.out");
  const Audio ours = read_audio(dir / "ours.wav");
  const Audio theirs = read_audio(dir / "theirs.wav");
  ASSERT_EQ(theirs.rate, ours.rate);
  // Our render's onsets, each where a note of the run starts; the other
  // player's sound of each at most 3 ms away, and the same drum. Both
  // engines start a note at a 64-frame block's edge, and the file's
  // millisecond and that player's one block of delay put it zero, one or
  // two blocks (2.9 ms) after ours.
  const std::vector<double> notes = note_on_times_ms(read_file(dir / "m.log"));
  const std::vector<double> onsets = onsets_ms(ours);
  ASSERT_GE(onsets.size(), 40u) << "the drum's strikes stand out";
  for (const double onset : onsets) {
    SCOPED_TRACE("the onset at " + std::to_string(onset) + " ms");
    const auto note = std::lower_bound(notes.begin(), notes.end(), onset - 3.0);
    EXPECT_TRUE(note != notes.end() && std::abs(*note - onset) <= 3.0) << "a note of the run starts there";
    const auto [lag, likeness] = lag_ms(ours, theirs, onset, 10.0);
    EXPECT_LE(std::abs(lag), 3.0);
    EXPECT_GT(likeness, 0.9);
  }
}

}  // namespace
