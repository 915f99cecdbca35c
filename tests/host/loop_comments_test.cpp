// The export's finishing of a sound file: the loop as Vorbis comments that
// a reader finds as name=value entries of their own, the sound read back
// as it was before, every Ogg page still whole and of the export's own
// stream serial number; other files untouched.

#include "host/loop_comments.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/audio_output.h"
#include "opened.h"

namespace {

using host_test::opened;

constexpr unsigned RATE = 44100;

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> decoded(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (!file) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
  sf_close(file);
  return samples;
}

// Whether `bytes` holds `entry` as a Vorbis comment: its length in four
// bytes, least significant first, then the text.
bool has_comment(const std::string& bytes, const std::string& entry) {
  const std::size_t at = bytes.find(entry);
  if (at == std::string::npos || at < 4) return false;
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(bytes[at - 4 + static_cast<std::size_t>(i)]);
  return length == entry.size();
}

// Three seconds of a tone at `path`, finished as AudioFileWriter writes it:
// the sound spans several pages.
void write_tone(const std::string& path) {
  auto writer = opened(host::AudioFileWriter::open(path, RATE));
  ASSERT_NE(writer, nullptr);
  std::vector<float> tone(2 * 3 * RATE);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.3 * std::sin(0.03 * static_cast<double>(i / 2)));
  ASSERT_EQ(writer->write(tone.data(), 3 * RATE), std::nullopt);
  ASSERT_EQ(writer->close(), std::nullopt);
}

TEST(LoopCommentsTest, OggAndFlacGetTheLoopAndKeepTheirSound) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("loop-comments-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const char* name : {"a.ogg", "a.FLAC", "a.wav"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    write_tone(path);
    const std::vector<float> before = decoded(path);
    const std::string bytes_before = read_bytes(path);

    EXPECT_EQ(host::finish_export_sound(path, host::LoopFrames{12345, 98765}), std::nullopt);
    const std::string bytes = read_bytes(path);
    if (std::string(name) == "a.wav") {
      EXPECT_EQ(bytes, bytes_before);
      continue;
    }
    EXPECT_TRUE(has_comment(bytes, "LOOPSTART=12345"));
    EXPECT_TRUE(has_comment(bytes, "LOOPLENGTH=98765"));
    EXPECT_EQ(decoded(path), before);
  }
  std::filesystem::remove_all(dir);
}

// Without a loop an Ogg file is rewritten only for its serial number: two
// files of the same sound are then the same bytes, whatever libsndfile
// chose.
TEST(LoopCommentsTest, TwoOggFilesOfTheSameSoundAreTheSameBytes) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("loop-serial-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<float> tone(2 * RATE);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.2 * std::sin(0.05 * static_cast<double>(i / 2)));
  std::string files[2];
  for (int n = 0; n < 2; ++n) {
    const std::string path = (dir / ("t" + std::to_string(n) + ".ogg")).string();
    auto writer = opened(host::AudioFileWriter::open(path, RATE));
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(writer->write(tone.data(), RATE), std::nullopt);
    ASSERT_EQ(writer->close(), std::nullopt);
    const std::vector<float> before = decoded(path);
    EXPECT_EQ(host::finish_export_sound(path, std::nullopt), std::nullopt);
    EXPECT_EQ(decoded(path), before);
    files[n] = read_bytes(path);
  }
  EXPECT_EQ(files[0], files[1]);
  std::filesystem::remove_all(dir);
}

// A disk that fills up while the file is written anew (a limit on the
// size of the files a child process writes) leaves the finished file as it
// was, and nothing beside it.
TEST(LoopCommentsTest, AFullDiskLeavesTheFinishedFileAsItWas) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("loop-full-" + std::to_string(getpid()));
  for (const char* name : {"a.ogg", "a.flac"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    write_tone(path);
    const std::string before = read_bytes(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{before.size() / 2, before.size() / 2};
      setrlimit(RLIMIT_FSIZE, &limit);
      const auto problem = host::finish_export_sound(path, host::LoopFrames{12345, 98765});
      // 0: one line naming the file.
      _exit(!problem ? 1 : problem->find("cannot finish " + path + ": ") == 0 && problem->find('\n') == std::string::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure reported; 2: not one line naming the file";
    EXPECT_TRUE(read_bytes(path) == before) << "the finished file was changed";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{name});
  }
  std::filesystem::remove_all(dir);
}

// Bytes that are not part of a whole page, in the middle of an Ogg file or
// at its end, would be lost with the rewrite: the file is reported
// damaged and left as it is.
TEST(LoopCommentsTest, AnOggFileWithBytesOutsideItsPagesIsDamagedAndLeftAsItIs) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("loop-damaged-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "a.ogg").string();
  write_tone(path);
  const std::string whole = read_bytes(path);
  std::vector<std::size_t> pages;
  for (std::size_t at = whole.find("OggS"); at != std::string::npos; at = whole.find("OggS", at + 1)) pages.push_back(at);
  // The Vorbis headers, then the sound on two pages at least.
  ASSERT_GE(pages.size(), 4u);
  const std::size_t middle = pages.back();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"junk before the last page", whole.substr(0, middle) + std::string(100, 'x') + whole.substr(middle)},
      {"the last page cut short", whole.substr(0, whole.size() - 100)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(host::finish_export_sound(path, host::LoopFrames{1, 2}), "cannot finish " + path + ": the file is damaged");
    EXPECT_TRUE(read_bytes(path) == bytes);
  }
  std::filesystem::remove_all(dir);
}

TEST(LoopCommentsTest, AFileThatIsNotWhatItsNameSaysIsOneLineNamingIt) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("loop-bad-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const char* name : {"text.ogg", "text.flac"}) {
    const std::string path = (dir / name).string();
    std::ofstream(path) << "not a sound file\n";
    const auto problem = host::finish_export_sound(path, host::LoopFrames{1, 2});
    ASSERT_TRUE(problem.has_value()) << name;
    EXPECT_EQ(problem->find("cannot finish " + path + ": "), 0u) << *problem;
    EXPECT_EQ(problem->find('\n'), std::string::npos) << *problem;
    EXPECT_EQ(read_bytes(path), "not a sound file\n") << "the file is left as it was";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
