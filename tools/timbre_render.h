// The workbench: one timbre of a bank sounded through the synthesizer's
// partial engine as a part of the module plays it — the key held for a
// while, then let go, and the sound followed until it has died away — for
// the people who design timbres to hear and see what they wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "synth/pcm_source.h"
#include "tools/bank_compiler.h"

namespace tools {

// The engine's own rate, which the sound is written at.
inline constexpr int BENCH_SAMPLE_RATE = 32'000;
// How long a sound may ring on after its key is let go before it is cut.
inline constexpr double BENCH_RELEASE_CAP_SECONDS = 10.0;

struct BenchNote {
  int key = 60;
  int velocity = 100;
  double hold_seconds = 1.0;
};

struct BenchSound {
  std::vector<float> left, right;
  std::size_t release_frame = 0;  // the frame the key was let go at
  bool died_away = true;          // false: still sounding at the cap
};

// --note: a note name as Streams write it (C4 = 60) or a number 0..127.
std::optional<int> parse_key(std::string_view text);
// --hold: seconds, written `1s`, `0.5s` or `250ms`; 0 to 60 seconds.
std::optional<double> parse_hold(std::string_view text);

// The timbre of the compiled banks (one file may hold several) that NAME
// names: a name as the notation writes it (padding blanks left off, bytes
// below 0x20 as \xNN), or `memory N` for timbre N of the file's first
// bank. Throws SourceError at the bank when no timbre has the name, listing
// the names there are, and at the first of several that share it.
struct FoundTimbre {
  const CompiledBank& bank;
  const BankTimbre& timbre;
};
FoundTimbre find_timbre(const std::vector<CompiledBank>& banks, const std::string& name);

// Whether a sounding partial of the record plays a PCM wave.
bool uses_pcm(const std::vector<std::uint8_t>& record);

// Sounds `record` (246 bytes) on part 1 of an engine set up with the
// bank's system area (23 bytes), at full part level, centred, with no
// patch key shift or detune, and without reverb.
BenchSound render_timbre(const std::vector<std::uint8_t>& system, const std::vector<std::uint8_t>& record,
                         const BenchNote& note, const synth::PcmSource* pcm);

// Writes the sound as a 16-bit stereo WAV file at BENCH_SAMPLE_RATE;
// throws std::runtime_error naming the file when it cannot.
void write_wav(const std::string& path, const BenchSound& sound);

}  // namespace tools
