// The audio outputs: files written and read back through libsndfile's own
// reader, and the live output on a JACK server of the test's own, also when
// that server is killed mid-stream, alone and under the synthesizer.

#include "host/audio_output.h"

#include <gtest/gtest.h>

#include "midi_feed.h"
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/synth_destination.h"
#include "jack_server.h"
#include "opened.h"

namespace {

using host_test::opened;
using std::chrono::seconds;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/sampler-audio-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

constexpr unsigned RATE = 44100;

// Two tones, a different one on each side, interleaved.
std::vector<float> tones(std::size_t frames) {
  std::vector<float> samples(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / RATE;
    samples[2 * i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
    samples[2 * i + 1] = static_cast<float>(0.25 * std::sin(2 * M_PI * 660 * t));
  }
  return samples;
}

struct ReadBack {
  SF_INFO info{};
  std::vector<float> samples;
};

ReadBack read_back(const std::string& path) {
  ReadBack r;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &r.info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (!file) return r;
  r.samples.resize(static_cast<std::size_t>(r.info.frames * r.info.channels));
  EXPECT_EQ(sf_readf_float(file, r.samples.data(), r.info.frames), r.info.frames);
  sf_close(file);
  return r;
}

// Written in blocks of uneven sizes, one larger than the writer's own
// chunk, read back with the format, channels, rate and frames asked for;
// the samples within 16-bit precision, or what Vorbis keeps of them.
TEST(AudioFileWriterTest, EachFormatReadsBackAsWritten) {
  struct Case {
    const char* name;
    int type;
    int subtype;
    float tolerance;
  };
  const Case cases[] = {
      {"out.wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 1.0f / 32768},
      {"OUT.WAV", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 1.0f / 32768},
      {"out.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, 1.0f / 32768},
      {"out.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, 0.02f},
  };
  const std::size_t blocks[] = {1000, 1, 2500, 64};
  std::size_t total = 0;
  for (std::size_t b : blocks) total += b;
  const std::vector<float> signal = tones(total);
  for (const auto& [name, type, subtype, tolerance] : cases) {
    SCOPED_TRACE(name);
    const TempDir dir;
    auto writer = opened(host::AudioFileWriter::open(dir / name, RATE));
    ASSERT_NE(writer, nullptr);
    std::size_t at = 0;
    for (std::size_t b : blocks) {
      EXPECT_EQ(writer->write(signal.data() + 2 * at, b), std::nullopt);
      at += b;
    }
    EXPECT_EQ(writer->close(), std::nullopt);
    EXPECT_EQ(writer->close(), std::nullopt) << "a second close does nothing";

    const ReadBack r = read_back(dir / name);
    EXPECT_EQ(r.info.format & SF_FORMAT_TYPEMASK, type);
    EXPECT_EQ(r.info.format & SF_FORMAT_SUBMASK, subtype);
    EXPECT_EQ(r.info.channels, 2);
    EXPECT_EQ(r.info.samplerate, static_cast<int>(RATE));
    ASSERT_EQ(r.info.frames, static_cast<sf_count_t>(total));
    float worst = 0;
    for (std::size_t i = 0; i < signal.size(); ++i) worst = std::max(worst, std::abs(r.samples[i] - signal[i]));
    EXPECT_LE(worst, tolerance);
  }
}

TEST(AudioFileWriterTest, SamplesBeyondFullScaleAreClipped) {
  const TempDir dir;
  auto writer = opened(host::AudioFileWriter::open(dir / "loud.wav", RATE));
  ASSERT_NE(writer, nullptr);
  const std::vector<float> loud = {1.5f, -3.0f, 0.5f, -1.0f, 1e9f, -1e9f};
  EXPECT_EQ(writer->write(loud.data(), 3), std::nullopt);
  EXPECT_EQ(writer->close(), std::nullopt);
  const ReadBack r = read_back(dir / "loud.wav");
  const std::vector<float> expected = {32767.0f / 32768, -1.0f, 0.5f, -1.0f, 32767.0f / 32768, -1.0f};
  ASSERT_EQ(r.samples.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(r.samples[i], expected[i], 1.0 / 32768) << i;
}

// What a writer of `name` in `dir` reports while four seconds are written
// and the file is closed: every line, in order.
std::vector<std::string> write_four_seconds(const TempDir& dir, const std::string& name) {
  std::vector<std::string> lines;
  if (auto writer = host::AudioFileWriter::open(dir / name, RATE)) {
    const std::vector<float> second = tones(RATE);
    for (int i = 0; i < 4; ++i) {
      if (auto line = (*writer)->write(second.data(), RATE)) lines.push_back(*line);
    }
    if (auto line = (*writer)->close()) lines.push_back(*line);
  } else {
    lines.push_back(writer.error().message);
  }
  return lines;
}

// The same in a child process whose files may grow to `limit_bytes`, as on
// a disk that fills while the file is written.
std::vector<std::string> write_four_seconds_within(const TempDir& dir, const std::string& name, rlim_t limit_bytes) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {"no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const rlimit limit{limit_bytes, limit_bytes};
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    setrlimit(RLIMIT_FSIZE, &limit);
    for (const std::string& line : write_four_seconds(dir, name)) {
      const std::string text = line + "\n";
      if (::write(pipe_ends[1], text.data(), text.size()) < 0) break;
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's status " << status;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// Each failure is one line that names the file and says why in the
// system's words.
TEST(AudioFileWriterTest, FailuresAreOneLineNamingTheFile) {
  const TempDir dir;
  for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
           {"out.mp3", ": not a sound file name; it must end in .wav, .flac or .ogg"},
           {"no-such-dir/out.wav", ": cannot be written (No such file or directory)"},
       }) {
    const auto writer = host::AudioFileWriter::open(dir / name, RATE);
    ASSERT_FALSE(writer) << name;
    EXPECT_EQ(writer.error().kind, host::HostError::Kind::output);
    EXPECT_EQ(writer.error().message, dir / name + message);
  }

  // A full disk, from the first byte (the file a link to /dev/full) or from
  // part of the way (a limit on the size of the process's files, beyond
  // the header and first pages): the first line that reports it is the
  // only one.
  for (const char* type : {"wav", "flac", "ogg"}) {
    const std::string full = std::string("full.") + type, filling = std::string("filling.") + type;
    std::filesystem::create_symlink("/dev/full", dir / full);
    const struct {
      std::string name;
      std::vector<std::string> lines;
      const char* why;
    } cases[] = {
        {full, write_four_seconds(dir, full), "No space left on device"},
        {filling, write_four_seconds_within(dir, filling, 10'000), "File too large"},
    };
    for (const auto& [name, lines, why] : cases) {
      SCOPED_TRACE(name);
      ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
      EXPECT_EQ(lines[0].rfind(dir / name + ": cannot be written", 0), 0u) << lines[0];
      EXPECT_EQ(lines[0].substr(lines[0].rfind(" (")), std::string(" (") + why + ")") << lines[0];
    }
  }
}

// Sets an environment variable for the test's length.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

bool pulse_or_alsa_here() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::filesystem::exists("/dev/snd") || std::getenv("PULSE_SERVER") ||
         (runtime && std::filesystem::exists(std::string(runtime) + "/pulse/native"));
}

// Nothing opens where there is no server and no sound card: one line says
// what was tried, and the libraries said nothing on standard error.
TEST(LiveAudioTest, WithNothingToOpenTheErrorSaysWhatWasTried) {
  if (pulse_or_alsa_here()) GTEST_SKIP() << "this machine has PulseAudio or a sound card";
  const jack_test::Server unstarted;  // a name no server runs under
  const ScopedEnv server("JACK_DEFAULT_SERVER", unstarted.name());
  struct Case {
    host::LiveAudioKind kind;
    std::string error;
  };
  const Case cases[] = {
      {host::LiveAudioKind::automatic, "no JACK server, no PulseAudio, no ALSA device"},
      {host::LiveAudioKind::jack, "no JACK server"},
      {host::LiveAudioKind::pulse, "no PulseAudio"},
      {host::LiveAudioKind::alsa, "no ALSA device"},
  };
  for (const auto& [kind, expected] : cases) {
    SCOPED_TRACE(expected);
    bool rendered = false;
    testing::internal::CaptureStderr();
    const auto output = host::open_live_audio(
        kind, [&](float*, std::size_t) { rendered = true; }, RATE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, host::HostError::Kind::audio);
    EXPECT_EQ(output.error().message, expected);
    EXPECT_FALSE(rendered);
  }
}

// What the render source saw, from the stream's thread.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::size_t> blocks;

  template <typename Ready>
  bool wait_for(Ready ready) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, seconds(10), ready);
  }
};

class JackOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    JACK_TEST_REQUIRE_SERVER();
    std::string log;
    ASSERT_TRUE(server_.start(log)) << log;
    env_ = std::make_unique<ScopedEnv>("JACK_DEFAULT_SERVER", server_.name());
  }

  std::unique_ptr<host::LiveAudioOutput> open() {
    return opened(host::open_live_audio(
        host::LiveAudioKind::jack,
        [this](float* out, std::size_t frames) {
          std::fill_n(out, 2 * frames, 0.0f);
          const std::lock_guard lock(seen_.mutex);
          seen_.blocks.push_back(frames);
          seen_.changed.notify_all();
        },
        RATE));
  }

  // Whether `output` says it went away within ten seconds.
  static bool goes_away(const host::LiveAudioOutput& output) {
    for (const auto until = std::chrono::steady_clock::now() + seconds(10); !output.gone();) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Closes `output` on a thread of its own; false when that has not
  // returned within ten seconds (the thread is then left behind).
  static bool closes(std::shared_ptr<host::LiveAudioOutput> output) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> closed = done->get_future();
    std::thread([done, output] {
      output->close();
      done->set_value();
    }).detach();
    return closed.wait_for(seconds(10)) == std::future_status::ready;
  }

  jack_test::Server server_;
  std::unique_ptr<ScopedEnv> env_;
  Seen seen_;
};

// The stream runs at the server's rate, not the one hinted, and asks for
// the server's period in every block.
TEST_F(JackOutputTest, RendersInTheServersBlocksAtItsRate) {
  testing::internal::CaptureStderr();
  auto output = open();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->api_name(), "JACK");
  EXPECT_EQ(output->sample_rate(), 48000u);
  EXPECT_EQ(output->buffer_frames(), 64u);
  ASSERT_TRUE(seen_.wait_for([&] { return seen_.blocks.size() >= 20; })) << "the stream calls render";
  EXPECT_EQ(output->gone(), std::nullopt);
  ASSERT_TRUE(closes(std::move(output)));
  const std::lock_guard lock(seen_.mutex);
  const std::size_t blocks = seen_.blocks.size();
  EXPECT_EQ(std::count(seen_.blocks.begin(), seen_.blocks.end(), 64u), static_cast<long>(blocks));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(JackOutputTest, FramesPlayedFollowTheBlocks) {
  auto output = open();
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(seen_.wait_for([&] { return seen_.blocks.size() >= 100; }));
  output->close();
  const std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(output->frames_played(), 64 * seen_.blocks.size());
  EXPECT_GT(output->stream_time_s(), 0.0);
  EXPECT_NO_THROW(output->close()) << "a second close does nothing";
}

// A server killed mid-stream: the output says why it went away, and a
// close that neither hangs nor crashes leaves it saying so, and its name;
// nothing from the libraries on standard error.
TEST_F(JackOutputTest, AServerKilledMidStreamIsToldAndClosesCleanly) {
  testing::internal::CaptureStderr();
  std::shared_ptr<host::LiveAudioOutput> output = open();
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(seen_.wait_for([&] { return seen_.blocks.size() >= 20; }));
  server_.kill_now();
  ASSERT_TRUE(goes_away(*output)) << "the output says it went away";
  EXPECT_EQ(output->gone(), "the JACK server stopped");
  ASSERT_TRUE(closes(output)) << "closing did not return";
  EXPECT_EQ(output->api_name(), "JACK");
  EXPECT_EQ(output->gone(), "the JACK server stopped");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The synthesizer hears of the server's death on its own thread, at its
// next write or flush, and tells the user once; nothing is said on
// libjack's threads, where the notice would meet the screen being drawn.
TEST_F(JackOutputTest, TheSynthesizerTellsOfAServerThatDiedOnceOnItsOwnThread) {
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, std::string>> notices;
  const host::Notify notify = [&](const std::string& line) {
    const std::lock_guard lock(mutex);
    notices.emplace_back(std::this_thread::get_id(), line);
  };
  const auto told = [&] {
    const std::lock_guard lock(mutex);
    return notices.size();
  };
  const auto synth =
      opened(host::SynthDestination::open({"jack", "/usr/share/sounds/sf2/TimGM6mb.sf2", false, "synth_test"}, notify));
  ASSERT_NE(synth, nullptr);
  ASSERT_EQ(synth->describe(), "synth (TimGM6mb.sf2) through JACK");
  server_.kill_now();
  // A note on and off, byte by byte, again and again until the user is told.
  const std::uint8_t bytes[] = {0x90, 60, 100, 0x80, 60, 0};
  pc::Ticks time = 0;
  MidiFeed feed(*synth);
  for (const auto until = std::chrono::steady_clock::now() + seconds(10);
       told() == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const std::uint8_t byte : bytes) feed.data(byte, time += 1000);
  }
  for (const std::uint8_t byte : bytes) feed.data(byte, time += 1000);
  synth->flush();
  const std::lock_guard lock(mutex);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, std::this_thread::get_id());
  EXPECT_EQ(notices[0].second,
            "the JACK audio output went away (the JACK server stopped); nothing is heard from now on");
}

// Whether the program outlives its server's death is a race between the
// threads libjack ends and the close: one kill rarely loses it, so the
// server is killed mid-stream again and again, each time a close that
// returns.
TEST_F(JackOutputTest, EveryServerKilledMidStreamLeavesTheProgramRunning) {
  for (int kill = 0; kill < 12; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    jack_test::Server server;
    std::string log;
    ASSERT_TRUE(server.start(log)) << log;
    const ScopedEnv named("JACK_DEFAULT_SERVER", server.name());
    {
      const std::lock_guard lock(seen_.mutex);
      seen_.blocks.clear();
    }
    std::shared_ptr<host::LiveAudioOutput> output = open();
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(seen_.wait_for([&] { return seen_.blocks.size() >= 5; }));
    server.kill_now();
    ASSERT_TRUE(goes_away(*output)) << "the output says it went away";
    ASSERT_TRUE(closes(output)) << "closing did not return";
  }
}

// A server that hangs says nothing: the close sees the blocks stop and
// does not wait for it, and once the server runs again the stream it left
// behind no longer calls the render source.
TEST_F(JackOutputTest, AServerThatHangsDoesNotHoldTheClose) {
  auto output = open();
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(seen_.wait_for([&] { return seen_.blocks.size() >= 20; }));
  kill(server_.pid(), SIGSTOP);
  EXPECT_TRUE(closes(std::move(output))) << "closing did not return";
  std::size_t blocks = 0;
  {
    const std::lock_guard lock(seen_.mutex);
    blocks = seen_.blocks.size();
  }
  kill(server_.pid(), SIGCONT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.blocks.size(), blocks);
}

}  // namespace
