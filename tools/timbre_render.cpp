/*
 * Reads a key, a hold time and a timbre's name from text, plays the timbre as one note on a new
 * engine, and writes the stereo result as a WAV file. The parsers return empty for a word they
 * cannot take, while find_timbre and write_wav throw with a message. render_timbre holds the note
 * for the asked time, lets it go, and goes on until it is silent or a cap is reached; the frame of
 * the release is kept with the samples.
 */
#include "tools/timbre_render.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "synth/module_memory.h"
#include "synth/partial.h"
#include "synth/partial_engine.h"
#include "tools/stream_compiler.h"

namespace tools {

namespace {

// Frames rendered between looks at whether the note still sounds.
constexpr std::size_t BLOCK_FRAMES = 256;
// Also bounds the memory of a render, since every held frame is stored.
constexpr double LONGEST_HOLD_SECONDS = 60.0;

std::string quoted(const std::string& name) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely of overlapping
  // copies in a literal + string.
  std::string out(1, '"');
  out += printable_name(name);
  out += '"';
  return out;
}

// True for the stored name without its trailing spaces or for its printable form. Case and leading
// spaces count.
bool names(const std::string& stored, const std::string& given) {
  std::string raw = stored;
  while (!raw.empty() && raw.back() == ' ') raw.pop_back();
  return raw == given || printable_name(stored) == given;
}

// `memory N`: timbre N of the bank, as a patch names it by number.
std::optional<std::size_t> memory_number(const std::string& given) {
  constexpr std::string_view WORD = "memory ";
  // The word must stand at the very start: "memory 12" gives 12, while "memory" or "memory -1"
  // gives nothing. The upper limit is left to the caller, who knows the bank.
  if (given.rfind(WORD, 0) != 0) return std::nullopt;
  const auto number = parse_integer(std::string_view(given).substr(WORD.size()));
  if (!number || *number < 0) return std::nullopt;
  return static_cast<std::size_t>(*number);
}

}  // namespace

std::optional<int> parse_key(std::string_view text) {
  if (const auto named = parse_note_name(text)) {
    // A note name is settled here and not tried again as a number: G9 is 127 and accepted, G#9 is
    // 128 and refused.
    if (*named > 127) return std::nullopt;
    return *named;
  }
  const auto number = parse_integer(text);
  if (!number || *number < 0 || *number > 127) return std::nullopt;
  return static_cast<int>(*number);
}

std::optional<double> parse_hold(std::string_view text) {
  double scale = 1.0;
  // Tested before "s", because a word ending in "ms" ends in "s" too. A word without a unit is
  // refused.
  if (text.ends_with("ms")) {
    scale = 0.001;
    text.remove_suffix(2);
  } else if (text.ends_with("s")) {
    text.remove_suffix(1);
  } else {
    return std::nullopt;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill all that is left before the unit, so "1.5xs" fails and so does a bare
  // "s". from_chars also reads "inf" and "nan", hence the test for a finite value.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  value *= scale;
  if (value < 0.0 || value > LONGEST_HOLD_SECONDS) return std::nullopt;
  return value;
}

// Names are tried first, across all banks, and `memory N` only when none fits, so a timbre really
// named that way wins. The number counts in the first bank alone. Anything but exactly one match
// throws.
FoundTimbre find_timbre(const std::vector<CompiledBank>& banks, const std::string& name) {
  if (banks.empty()) throw std::runtime_error("no bank to take timbre \"" + name + "\" from");
  std::vector<std::pair<const CompiledBank*, std::size_t>> matches;
  for (const auto& each : banks) {
    for (std::size_t k = 0; k < each.timbres.size(); ++k) {
      if (names(each.timbre_names[k], name)) matches.emplace_back(&each, k);
    }
  }
  if (matches.empty()) {
    if (const auto number = memory_number(name); number && *number < banks.front().timbres.size()) {
      matches.emplace_back(&banks.front(), *number);
    }
  }
  if (matches.size() > 1) {
    std::string lines, numbers;
    for (std::size_t i = 0; i < matches.size(); ++i) {
      // Joins the list as a sentence would: "3, 8 and 12".
      const char* separator = i == 0 ? "" : i + 1 == matches.size() ? " and " : ", ";
      lines += separator + std::to_string(matches[i].first->timbres[matches[i].second].pos.line);
      numbers += (i == 0 ? "" : " or ") + std::string("\"memory ") + std::to_string(matches[i].second) + "\"";
    }
    throw SourceError(matches.front().first->timbres[matches.front().second].pos,
                      "several timbres are named \"" + name + "\" (lines " + lines + "): name one as " + numbers);
  }
  if (matches.empty()) {
    std::string list;
    for (const auto& each : banks) {
      list += (list.empty() ? "" : "; ") + std::string("bank ") + each.title + " has ";
      for (std::size_t k = 0; k < each.timbre_names.size(); ++k) list += (k == 0 ? "" : ", ") + quoted(each.timbre_names[k]);
      if (each.timbre_names.empty()) list += "no timbres";
    }
    throw SourceError(banks.front().pos, "no timbre is named \"" + name + "\": " + list);
  }
  return {*matches.front().first, matches.front().first->timbres[matches.front().second]};
}

// Tells whether a partial that is switched on plays PCM. A set bit in the mute byte means on: bits
// 0 and 1 are the first pair's upper and lower partial, bits 2 and 3 the second's. A PCM partial
// whose bit is clear does not count.
bool uses_pcm(const std::vector<std::uint8_t>& record) {
  const std::uint8_t mute = record[synth::TIMBRE_PARTIAL_MUTE];
  for (std::size_t pair = 0; pair < 2; ++pair) {
    const synth::PairStructure structure = synth::pair_structure(record[synth::TIMBRE_STRUCTURE_12 + pair]);
    if (structure.upper_pcm && (mute & (1u << (2 * pair)))) return true;
    if (structure.lower_pcm && (mute & (2u << (2 * pair)))) return true;
  }
  return false;
}

BenchSound render_timbre(const std::vector<std::uint8_t>& system, const std::vector<std::uint8_t>& record,
                         const BenchNote& note, const synth::PcmSource* pcm) {
  // The engine holds every partial's state: too big for the stack.
  const auto engine = std::make_unique<synth::PartialEngine>(BENCH_SAMPLE_RATE, pcm);
  std::array<std::uint8_t, synth::SYSTEM_SIZE> system_area{};
  // Copies the full fixed size whatever the vector's length, so `system` must hold at least that
  // many bytes, and `record` likewise below.
  std::copy_n(system.begin(), system_area.size(), system_area.begin());
  std::array<std::uint8_t, synth::TIMBRE_SIZE> timbre{};
  std::copy_n(record.begin(), timbre.size(), timbre.begin());
  engine->set_system(system_area);
  engine->set_part(0, 100, 127, 7);
  engine->note_on(0, note.key, note.velocity, timbre, synth::NoteSettings{});

  BenchSound sound;
  sound.release_frame = static_cast<std::size_t>(std::llround(note.hold_seconds * BENCH_SAMPLE_RATE));
  const std::size_t cap = sound.release_frame + static_cast<std::size_t>(BENCH_RELEASE_CAP_SECONDS * BENCH_SAMPLE_RATE);
  std::size_t frame = 0;
  bool released = false;
  while (true) {
    // Equality is enough because no block runs past the release frame. A hold of zero lets the key
    // go before anything is rendered.
    if (!released && frame == sound.release_frame) {
      engine->note_off(0, note.key);
      released = true;
    }
    // Looked at only after the release, so a note that fades while held is still rendered for its
    // whole hold.
    if (released && engine->sounding_notes() == 0) break;
    if (frame >= cap) {
      sound.died_away = false;
      break;
    }
    // Cut short at the release and at the cap: a release at frame 600 gives blocks of 256, 256 and
    // 88. It is never 0, since the tests above have dealt with both limits.
    const std::size_t n = std::min(BLOCK_FRAMES, (released ? cap : sound.release_frame) - frame);
    sound.left.resize(frame + n);
    sound.right.resize(frame + n);
    // The pointers are taken after the resize, which may have moved the samples.
    engine->render(sound.left.data() + frame, sound.right.data() + frame, nullptr, n);
    frame += n;
  }
  return sound;
}

void write_wav(const std::string& path, const BenchSound& sound) {
  SF_INFO info{};
  info.samplerate = BENCH_SAMPLE_RATE;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  // Samples beyond full scale are held at the limit; without this they could wrap round in the
  // 16-bit conversion.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  std::vector<float> frames(2 * sound.left.size());
  for (std::size_t i = 0; i < sound.left.size(); ++i) {
    frames[2 * i] = sound.left[i];
    frames[2 * i + 1] = sound.right[i];
  }
  const auto count = static_cast<sf_count_t>(sound.left.size());
  // Counted in frames, a left and right pair each, not in single samples.
  const bool whole = sf_writef_float(file, frames.data(), count) == count;
  // Read while the file is open, as the handle is gone after sf_close.
  const std::string why = whole ? std::string() : sf_strerror(file);
  // Closing comes first in the condition so that it happens even after a failed write. Either
  // failure removes the incomplete file.
  if (sf_close(file) != 0 || !whole) {
    std::remove(path.c_str());
    throw std::runtime_error("cannot write " + path + (why.empty() ? std::string() : ": " + why));
  }
}

}  // namespace tools
