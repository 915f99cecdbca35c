// The FluidSynth engine on TimGM6mb, the General MIDI SoundFont the set-up
// installs, whichever others the machine has: notes sound at their frame
// and not before, the tuning, bend, gain and reverb calls change the sound
// as they say, and a file that is no SoundFont is refused with a message,
// FluidSynth saying nothing on the terminal. The default lookup's order,
// and the default found on this machine, whichever it is, sounding.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pass_through.h"
#include "synth/fluid_engine.h"
#include "synth/synthesizer.h"

namespace {

constexpr int RATE = 48000;
using Bytes = std::vector<std::uint8_t>;

// The sounds these tests measure are TimGM6mb's.
const std::string TIMGM6MB = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class FluidEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_regular_file(soundfont)) GTEST_SKIP() << TIMGM6MB << " is not installed";
  }
  std::string soundfont = TIMGM6MB;
};

// The sum of both channels of `frames` frames of the engine.
std::vector<float> render(synth::VoiceEngine& engine, std::size_t frames) {
  std::vector<float> left(frames), right(frames), sum(frames);
  engine.render(left.data(), right.data(), frames);
  for (std::size_t i = 0; i < frames; ++i) sum[i] = left[i] + right[i];
  return sum;
}

using Preparation = std::function<void(synth::VoiceEngine&)>;

// A fresh engine, set up by `set_up`, plays one note from frame 0 for
// `frames` frames.
std::vector<float> play(const std::string& soundfont, const Preparation& set_up, int channel, int key,
                        std::size_t frames) {
  auto engine = synth::make_fluid_engine(soundfont, RATE);
  set_up(*engine);
  engine->note_on(channel, key, 110);
  return render(*engine, frames);
}

float peak(const std::vector<float>& audio, std::size_t from, std::size_t to) {
  float most = 0;
  for (std::size_t i = from; i < to; ++i) most = std::max(most, std::abs(audio[i]));
  return most;
}

double energy(const std::vector<float>& audio, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double{audio[i]} * audio[i];
  return sum;
}

// Where the sound begins: the start of the first 32-frame window whose
// energy rises above a hundredth of the loudest window's.
std::size_t onset(const std::vector<float>& audio) {
  constexpr std::size_t WINDOW = 32;
  double loudest = 0;
  for (std::size_t i = 0; i + WINDOW <= audio.size(); i += WINDOW)
    loudest = std::max(loudest, energy(audio, i, i + WINDOW));
  for (std::size_t i = 0; i + WINDOW <= audio.size(); i += WINDOW) {
    if (energy(audio, i, i + WINDOW) > loudest / 100) return i;
  }
  return audio.size();
}

// The period of a steady tone in frames, from the highest normalised
// autocorrelation between `shortest` and `longest` frames, refined between
// its neighbours.
double period_frames(const std::vector<float>& audio, std::size_t from, std::size_t length, int shortest, int longest) {
  auto correlation = [&](int lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = from; i < from + length; ++i) {
      const double x = audio[i], y = audio[i + static_cast<std::size_t>(lag)];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    return xy / std::sqrt(xx * yy);
  };
  int best = shortest;
  for (int lag = shortest; lag <= longest; ++lag) {
    if (correlation(lag) > correlation(best)) best = lag;
  }
  const double before = correlation(best - 1), at = correlation(best), after = correlation(best + 1);
  return best + 0.5 * (before - after) / (before - 2 * at + after);
}

// The export renders one piece after another on each thread's engine:
// after reset() whatever came before is gone, channels, effects and the
// ringing of the reverb alike, and the piece comes out as from a new engine.
TEST_F(FluidEngineTest, AfterAResetTheEngineRendersWhatANewOneRenders) {
  const auto piece = [](synth::VoiceEngine& engine) {
    engine.program_change(0, 0, 40);
    engine.note_on(0, 64, 100);
    engine.note_on(9, 38, 120);
    std::vector<float> sound = render(engine, RATE / 4);
    engine.note_off(0, 64);
    const std::vector<float> release = render(engine, RATE / 4);
    sound.insert(sound.end(), release.begin(), release.end());
    return sound;
  };
  const auto fresh = synth::make_fluid_engine(soundfont, RATE);
  const std::vector<float> expected = piece(*fresh);
  const auto engine = synth::make_fluid_engine(soundfont, RATE);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    engine->fine_tune(0, 30);
    engine->pitch_bend_range(0, 12);
    engine->pitch_bend(0, 12000);
    engine->master_gain(0.3f);
    engine->reverb(0.9f, 1.0f);
    engine->set_drums(1, true);
    engine->control_change(0, 7, 20);
    engine->note_on(0, 60, 127);
    engine->note_on(1, 40, 127);
    render(*engine, RATE / 8);
    engine->reset();
    EXPECT_TRUE(piece(*engine) == expected);
  }
}

TEST_F(FluidEngineTest, ANoteSoundsFromItsFrameAndNothingBefore) {
  // Messages through the synthesizer, rendered in blocks of 300 frames;
  // the last one queued is the note, at `time_us` on a stream with
  // `latency_frames`. Sounds that start at once: the SoundFont's piano
  // begins softly, several milliseconds into its sample. FluidSynth starts
  // voices on its own 64-frame grid, so a note may begin up to 63 frames
  // after its frame.
  const struct {
    const char* what;
    std::vector<Bytes> before;
    Bytes note;
    std::uint64_t time_us, latency_frames;
  } cases[] = {
      {"square lead", {{MIDI_PROGRAM_CHANGE, 80}}, {MIDI_NOTE_ON, 60, 100}, 100'000, 0},
      {"square lead inside the engine's block", {{MIDI_PROGRAM_CHANGE, 80}}, {MIDI_NOTE_ON, 72, 100}, 101'000, 0},
      {"snare drum", {}, {MIDI_NOTE_ON | 9, 38, 110}, 250'000, 0},
      {"trumpet",
       {{MIDI_PROGRAM_CHANGE | 3, 56}, {MIDI_CONTROL_CHANGE | 3, CC_PAN, 0}},
       {MIDI_NOTE_ON | 3, 67, 90},
       333'333,
       0},
      {"square lead behind a buffer", {{MIDI_PROGRAM_CHANGE | 5, 80}}, {MIDI_NOTE_ON | 5, 48, 80}, 50'000, 1000},
  };
  for (const auto& [what, before, note, time_us, latency_frames] : cases) {
    SCOPED_TRACE(what);
    synth::Synthesizer synthesizer(
        synth::make_fluid_engine(soundfont, RATE),
        [](synth::VoiceEngine& e) { return std::make_unique<synth_test::PassThrough>(e); }, RATE);
    synthesizer.set_timeline(0, latency_frames);
    for (const Bytes& m : before) synthesizer.queue(0, m);
    synthesizer.queue(time_us, note);
    constexpr std::size_t BLOCK = 300, FRAMES = 300 * 100;
    std::vector<float> audio;
    std::vector<float> out(2 * BLOCK);
    for (std::size_t done = 0; done < FRAMES; done += BLOCK) {
      synthesizer.render(out.data(), BLOCK);
      for (std::size_t i = 0; i < BLOCK; ++i) audio.push_back(out[2 * i] + out[2 * i + 1]);
    }
    const auto frame = static_cast<std::size_t>(time_us * RATE / 1'000'000 + latency_frames);
    EXPECT_LT(peak(audio, 0, frame), 1e-5f) << "sound before the note";
    const std::size_t start = onset(audio);
    EXPECT_GE(start + 32, frame);
    EXPECT_LE(start, frame + 3 * RATE / 1000) << "more than 3 ms late";
    EXPECT_GT(std::sqrt(energy(audio, frame, frame + RATE / 10) / (RATE / 10)), 0.01) << "too quiet";
  }
}

TEST_F(FluidEngineTest, FineTuneAndTheBendMoveThePitchByTheirCents) {
  // A recorder's A 440 (a steady, nearly pure tone), set up by `tune`,
  // against the untuned one.
  auto period_of = [&](const Preparation& tune) {
    const auto recorder = [&](synth::VoiceEngine& e) {
      e.program_change(0, 0, 74);
      tune(e);
    };
    return period_frames(play(soundfont, recorder, 0, 69, RATE / 2), RATE / 5, 4096, 60, 200);
  };
  const double untuned = period_of([](synth::VoiceEngine&) {});
  EXPECT_NEAR(untuned, RATE / 440.0, 0.2);
  const struct {
    const char* what;
    Preparation tune;
    double cents;
  } cases[] = {
      {"fine tune +50", [](synth::VoiceEngine& e) { e.fine_tune(0, 50); }, 50},
      {"fine tune -50", [](synth::VoiceEngine& e) { e.fine_tune(0, -50); }, -50},
      {"fine tune -20", [](synth::VoiceEngine& e) { e.fine_tune(0, -20); }, -20},
      {"full bend up, range 2", [](synth::VoiceEngine& e) { e.pitch_bend(0, 16383); }, 200},
      {"half bend down, range 7",
       [](synth::VoiceEngine& e) {
         e.pitch_bend_range(0, 7);
         e.pitch_bend(0, 4096);
       },
       -350},
      {"bend and fine tune add",
       [](synth::VoiceEngine& e) {
         e.pitch_bend_range(0, 1);
         e.pitch_bend(0, 16383);
         e.fine_tune(0, 30);
       },
       130},
  };
  for (const auto& [what, tune, cents] : cases) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(1200 * std::log2(untuned / period_of(tune)), cents, 4);
  }
}

TEST_F(FluidEngineTest, GainScalesTheOutputAndReverbLengthensTheTail) {
  // A short snare hit, with the reverb send full, under `set_up`.
  auto hit = [&](const Preparation& set_up) {
    const auto full_send = [&](synth::VoiceEngine& e) {
      e.control_change(9, 91, 127);
      set_up(e);
    };
    return play(soundfont, full_send, 9, 38, 2 * RATE);
  };
  const std::vector<float> full = hit([](synth::VoiceEngine& e) { e.reverb(0.2f, 0.0f); });
  const std::vector<float> half = hit([](synth::VoiceEngine& e) {
    e.reverb(0.2f, 0.0f);
    e.master_gain(0.5f);
  });
  const std::vector<float> silent = hit([](synth::VoiceEngine& e) { e.master_gain(0.0f); });
  const std::vector<float> wet = hit([](synth::VoiceEngine& e) { e.reverb(0.9f, 1.0f); });
  ASSERT_GT(peak(full, 0, full.size()), 0.05f);
  EXPECT_NEAR(peak(half, 0, half.size()) / peak(full, 0, full.size()), 0.5f, 0.01f);
  EXPECT_LT(peak(silent, 0, silent.size()), 1e-6f);
  // Well after the hit, the dry sound has died away; the big room rings on.
  const double dry_tail = energy(full, RATE, 2 * RATE), wet_tail = energy(wet, RATE, 2 * RATE);
  EXPECT_GT(wet_tail, 100 * dry_tail + 1e-6);
}

// Rendered dry for a reverb outside, each channel's sound is the same as
// with the engine's own reverb off, and reaches the send by its CC 91:
// the whole of it at 127 (half of each side), none at 0, even with the
// engine's own reverb on.
TEST_F(FluidEngineTest, RenderedDryEachChannelReachesTheSendByItsReverbSend) {
  constexpr std::size_t FRAMES = RATE / 2;
  const struct {
    int channel, send;
    float share;  // of the dry sum in the send
  } cases[] = {{0, 127, 0.5f}, {3, 0, 0.0f}, {9, 64, 0.5f * 64 / 127}};
  for (const auto& [channel, send, share] : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << channel << ", CC 91 " << send);
    const auto set_up = [&](synth::VoiceEngine& e) {
      e.control_change(channel, 91, send);
      e.reverb(0.9f, 1.0f);
    };
    auto engine = synth::make_fluid_engine(soundfont, RATE);
    set_up(*engine);
    engine->note_on(channel, 38, 110);
    std::vector<float> left(FRAMES), right(FRAMES), to_reverb(FRAMES), sum(FRAMES);
    engine->render_dry(left.data(), right.data(), to_reverb.data(), FRAMES);
    for (std::size_t i = 0; i < FRAMES; ++i) sum[i] = left[i] + right[i];
    const std::vector<float> dry = play(soundfont, [&](synth::VoiceEngine& e) {
      e.control_change(channel, 91, send);
      e.reverb(0.9f, 0.0f);
    }, channel, 38, FRAMES);
    ASSERT_GT(peak(dry, 0, FRAMES), 0.05f);
    for (std::size_t i = 0; i < FRAMES; i += 97) {
      ASSERT_NEAR(sum[i], dry[i], 1e-5f) << "at frame " << i;
      ASSERT_NEAR(to_reverb[i], share * dry[i], 1e-5f) << "at frame " << i;
    }
  }
}

TEST_F(FluidEngineTest, AProgramTheSoundFontLacksFallsBackToBankZero) {
  auto note = [&](const std::vector<std::pair<int, int>>& programs) {
    const auto select = [&](synth::VoiceEngine& e) {
      for (const auto& [bank, program] : programs) e.program_change(0, bank, program);
    };
    return play(soundfont, select, 0, 60, RATE / 4);
  };
  EXPECT_EQ(note({{0, 40}, {77, 0}}), note({{0, 0}}));
  EXPECT_NE(note({{0, 40}}), note({{0, 0}}));
}

TEST(FluidEngineLoad, AFileThatIsNoSoundFontIsRefusedWithAMessage) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "synth_soundfonts";
  std::filesystem::create_directories(dir);
  auto file = [&](const char* name, const std::string& contents) {
    std::ofstream(dir / name, std::ios::binary) << contents;
    return (dir / name).string();
  };
  const std::string riff_header = std::string("RIFF\x10\x00\x00\x00sfbk", 12) + "LIST";
  const struct {
    std::string path, why;
  } cases[] = {
      {(dir / "missing.sf2").string(), "No such file or directory"},
      {dir.string(), "Is a directory"},
      {file("empty.sf2", ""), "the file is too short"},
      {file("text.sf2", "This is not a SoundFont, only some text.\n"), "not a SoundFont file"},
      {file("cut.sf2", riff_header), "the file is damaged"},
  };
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& [path, why] : cases) all.emplace_back(path, why);
  // A real SoundFont cut short, as by a download that broke off.
  if (std::filesystem::is_regular_file(TIMGM6MB)) {
    std::string start(100'000, '\0');
    std::ifstream(TIMGM6MB, std::ios::binary).read(start.data(), static_cast<std::streamsize>(start.size()));
    all.emplace_back(file("broken_off.sf2", start), "the file is damaged");
  }
  for (const auto& [path, why] : all) {
    SCOPED_TRACE(path);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(synth::soundfont_error(path), "cannot load the SoundFont " + path + ": " + why);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // The engine trusts the check, and still refuses what FluidSynth cannot
  // load, in the same words.
  try {
    synth::make_fluid_engine(all.back().first, RATE);
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), "cannot load the SoundFont " + all.back().first + ": the file is damaged");
  }
}

TEST(DefaultSoundFont, TheSystemsChoiceComesFirstThenFluidThenTimGM6mb) {
  // Trees of SoundFonts under a root of the test's own: the files that
  // exist, with the alternatives as links (to a file, or left dangling by a
  // package that went), and the file the lookup names.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, target
    std::vector<std::string> files;
    std::string found;
  } cases[] = {
      {"nothing", {}, {}, ""},
      {"TimGM6mb alone", {}, {"sf2/TimGM6mb.sf2"}, "sf2/TimGM6mb.sf2"},
      {"Fluid beside TimGM6mb", {}, {"sf2/TimGM6mb.sf2", "sf2/FluidR3_GM.sf2"}, "sf2/FluidR3_GM.sf2"},
      {"the lossy Fluid beside TimGM6mb",
       {},
       {"sf2/TimGM6mb.sf2", "sf3/FluidR3Mono_GM.sf3"},
       "sf3/FluidR3Mono_GM.sf3"},
      {"the system's choice before Fluid",
       {{"sf2/default-GM.sf2", "sf2/TimGM6mb.sf2"}},
       {"sf2/TimGM6mb.sf2", "sf2/FluidR3_GM.sf2"},
       "sf2/TimGM6mb.sf2"},
      {"the sf2 choice before the sf3 one",
       {{"sf2/default-GM.sf2", "sf2/FluidR3_GM.sf2"}, {"sf3/default-GM.sf3", "sf2/TimGM6mb.sf2"}},
       {"sf2/TimGM6mb.sf2", "sf2/FluidR3_GM.sf2"},
       "sf2/FluidR3_GM.sf2"},
      {"an sf3 choice alone", {{"sf3/default-GM.sf3", "sf3/Own.sf3"}}, {"sf3/Own.sf3"}, "sf3/Own.sf3"},
      {"a dangling choice is passed over",
       {{"sf2/default-GM.sf2", "sf2/Gone.sf2"}},
       {"sf2/TimGM6mb.sf2"},
       "sf2/TimGM6mb.sf2"},
  };
  for (const auto& [what, links, files, found] : cases) {
    SCOPED_TRACE(what);
    const std::filesystem::path root =
        std::filesystem::path(testing::TempDir()) / ("soundfont_root_" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    const std::filesystem::path sounds = root / "usr/share/sounds";
    std::filesystem::create_directories(sounds / "sf2");
    std::filesystem::create_directories(sounds / "sf3");
    for (const std::string& name : files) std::ofstream(sounds / name) << "sfbk";
    for (const auto& [link, target] : links) std::filesystem::create_symlink(sounds / target, sounds / link);
    EXPECT_EQ(synth::installed_soundfont(root.string()), found.empty() ? "" : (sounds / found).string());
    std::filesystem::remove_all(root);
  }
}

// The lookup on this machine, whichever SoundFont it finds: one the
// set-up installs is found, loads and sounds.
TEST(DefaultSoundFont, TheOneFoundHereLoadsAndSounds) {
  const std::string found = synth::default_soundfont();
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(found)) << found;
  EXPECT_FALSE(std::filesystem::is_symlink(found)) << found << ": the link's own file is named";
  EXPECT_EQ(synth::soundfont_error(found), "");
  const std::vector<float> note = play(found, [](synth::VoiceEngine&) {}, 0, 60, RATE / 4);
  EXPECT_GT(peak(note, 0, note.size()), 0.01f);
}

}  // namespace
