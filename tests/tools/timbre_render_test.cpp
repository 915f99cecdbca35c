// The workbench run as its users run it: a timbre of one of our banks in,
// a WAV file and a picture out, read back and measured.
#include <png.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "programs/e2e_support.h"

namespace {

constexpr int RATE = 32'000;

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<float> mono;  // the channels' mean
};

Wav read_wav(const std::string& path) {
  Wav wav;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return wav;
  wav.rate = info.samplerate;
  wav.channels = info.channels;
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  for (std::size_t i = 0; i + 1 < frames.size(); i += 2) wav.mono.push_back(0.5f * (frames[i] + frames[i + 1]));
  return wav;
}

double hertz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }
double cents(double from, double to) { return 1200.0 * std::log2(to / from); }

// The strongest frequency within half a semitone of `near` in the sound
// from `from_s` to `to_s`: the Hann-windowed spectrum scanned in steps of
// a tenth of a cent, its peak placed between steps by a parabola.
double strongest_near(const std::vector<float>& x, double from_s, double to_s, double near) {
  const auto begin = static_cast<std::size_t>(from_s * RATE), end = static_cast<std::size_t>(to_s * RATE);
  auto level = [&](double hz) {
    std::complex<double> sum = 0.0, turn = std::polar(1.0, -2.0 * std::numbers::pi * hz / RATE), phase = 1.0;
    for (std::size_t i = begin; i < end; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - begin) / static_cast<double>(end - begin));
      sum += w * x[i] * phase;
      phase *= turn;
    }
    return std::log(std::abs(sum) + 1e-30);
  };
  constexpr double STEP = 0.1;
  int best = 0;
  std::vector<double> levels;
  for (int k = -500; k <= 500; ++k) {
    levels.push_back(level(near * std::exp2(k * STEP / 1200.0)));
    if (levels.back() > levels[static_cast<std::size_t>(best)]) best = k + 500;
  }
  double offset = 0.0;
  if (best > 0 && best < 1000) {
    const double a = levels[static_cast<std::size_t>(best - 1)], b = levels[static_cast<std::size_t>(best)],
                 c = levels[static_cast<std::size_t>(best + 1)];
    offset = 0.5 * (a - c) / (a - 2.0 * b + c);
  }
  return near * std::exp2(((best - 500) + offset) * STEP / 1200.0);
}

double rms_db(const std::vector<float>& x, double from_s, double to_s) {
  double sum = 0.0;
  const auto begin = static_cast<std::size_t>(from_s * RATE), end = static_cast<std::size_t>(to_s * RATE);
  for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
  return 10.0 * std::log10(sum / static_cast<double>(end - begin) + 1e-30);
}

struct Outcome {
  int status;
  std::string err;
};

Outcome run(const ScratchDir& dir, const std::vector<std::string>& args) {
  const int status = wait_for(start_program(TIMBRE_RENDER, dir, args));
  return {status, read_file(dir / "err")};
}

std::string bank(const std::string& program, const std::string& name) {
  return std::string(PROGRAMS_DIR) + "/" + program + "/banks/" + name;
}

TEST(TimbreRender, SoundsTimbresOfOurBanksAtTheirPitchWithTheirShape) {
  enum class Shape { Decays, Swells };
  const struct {
    const char* program;
    const char* bank;
    const char* timbre;
    const char* note;
    int key;
    const char* hold;
    double expected_hz;  // the partial to measure
    double from_s, to_s;  // where to measure it
    Shape shape;
  } cases[] = {
      // A filtered square wave that pings and rings away.
      {"sampler_a", "olvenskar.bank", "Sonar", "72", 72, "1s", hertz(72), 0.05, 0.55, Shape::Decays},
      // A slow sawtooth pad, its saw 4 cents flat (the octave square above does not reach the fundamental).
      {"sampler_a", "olvenskar.bank", "Soundtrack", "Bb3", 58, "2s", hertz(58) * std::exp2(-4 / 1200.0), 0.6, 1.6,
       Shape::Swells},
      // A bell of two squares and their ring product: the sum of the upper partial and the lower, which stands
      // 18 semitones and 7 cents above it.
      {"sampler_b", "zorathel.bank", "SoftBell", "E5", 76, "1s", hertz(76) * (1.0 + std::exp2((18 + 0.07) / 12.0)), 0.02,
       0.3, Shape::Decays},
  };
  for (const auto& [program, bank_file, timbre, note, key, hold, expected_hz, from_s, to_s, shape] : cases) {
    SCOPED_TRACE(timbre);
    ScratchDir dir;
    const Outcome result =
        run(dir, {bank(program, bank_file), timbre, "--note", note, "--hold", hold, "--out", dir / "sound.wav",
                  "--picture", dir / "sound.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const Wav wav = read_wav(dir / "sound.wav");
    ASSERT_EQ(wav.rate, RATE);
    ASSERT_EQ(wav.channels, 2);
    ASSERT_GT(wav.mono.size(), static_cast<std::size_t>(1.6 * RATE));
    EXPECT_NEAR(cents(expected_hz, strongest_near(wav.mono, from_s, to_s, expected_hz)), 0.0, 2.0);
    const double early = rms_db(wav.mono, 0.05, 0.15), late = rms_db(wav.mono, 0.85, 0.95);
    if (shape == Shape::Decays) {
      EXPECT_LT(late, early - 6.0);
    } else {
      EXPECT_GT(late, early + 6.0);
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, (dir / "sound.png").c_str()), 0) << image.message;
    EXPECT_EQ(image.width, 1024u);
    EXPECT_EQ(image.height, 640u);
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
    // Where the picture's axes say: the key's pitch is the brightest row of
    // the spectrogram (x 64-959, y 216-595, 20 Hz - 16 kHz on a log scale)
    // while the note sounds, and the key up is marked at its time.
    auto brightness = [&](int x, int y) {
      const auto at = 3 * (static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x));
      return pixels[at] + pixels[at + 1] + pixels[at + 2];
    };
    const double seconds = static_cast<double>(wav.mono.size()) / RATE;
    const int x = 64 + static_cast<int>(0.5 * (from_s + to_s) / seconds * 896);
    int brightest = 216;
    for (int y = 216; y < 596; ++y) {
      if (brightness(x, y) > brightness(x, brightest)) brightest = y;
    }
    const double row_hz = 16'000.0 * std::exp(-(brightest - 216 + 0.5) / 380.0 * std::log(16'000.0 / 20.0));
    EXPECT_NEAR(cents(hertz(key), row_hz), 0.0, 50.0);  // a row is 30 cents
    const int key_up = 64 + static_cast<int>(std::lround(std::stod(hold) / seconds * 896));
    EXPECT_EQ(brightness(key_up, 37), 3 * 255);
  }
}

TEST(TimbreRender, RefusesBadInputInOneLineWithStatus2) {
  ScratchDir dir;
  write_file(dir / "broken.bank", "bank BROKEN {\n  display centred \"X\"\n  timbre \"A\" writes 70 { }\n}\n");
  const std::string olvenskar = bank("sampler_a", "olvenskar.bank");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{dir / "missing.bank", "Sonar", "--out", dir / "out.wav"}, "missing.bank: cannot read file"},
      {{dir / "broken.bank", "A", "--out", dir / "out.wav"}, "broken.bank:3:"},
      {{olvenskar, "Sonarr", "--out", dir / "out.wav"}, "olvenskar.bank:"},
      {{olvenskar, "Sonarr", "--out", dir / "out.wav"}, "no timbre is named \"Sonarr\""},
      {{olvenskar, "Sonarr", "--out", dir / "out.wav"}, "\"Sonar\", \"Buzzer\""},
      {{olvenskar, "Sonar", "--note", "H4", "--out", dir / "out.wav"}, "'H4' is no note"},
      {{olvenskar, "Sonar", "--velocity", "0", "--out", dir / "out.wav"}, "'0' is no velocity"},
      {{olvenskar, "Sonar", "--hold", "2h", "--out", dir / "out.wav"}, "'2h' is no time"},
      {{olvenskar, "Sonar"}, "--out is required"},
  };
  for (const auto& [args, says] : cases) {
    SCOPED_TRACE(says);
    const Outcome result = run(dir, args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  }
}

}  // namespace
