#include "midi/smf_writer.h"

#include <algorithm>

#include "hardware/hardware.h"

namespace midi {

namespace {

// Meta events: FF, the type, the length, the data.
constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t META_TEXT = 0x01;  // empty, it only carries time across a long gap
constexpr std::uint8_t META_MARKER = 0x06;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
constexpr std::uint8_t META_TEMPO = 0x51;  // three bytes of µs per quarter note

// Chunk types, four ASCII letters.
constexpr std::uint32_t HEADER_CHUNK = 0x4D546864;  // "MThd"
constexpr std::uint32_t TRACK_CHUNK = 0x4D54726B;   // "MTrk"
constexpr std::uint32_t HEADER_LENGTH = 6;
constexpr std::uint16_t FORMAT_SINGLE_TRACK = 0;
// A chunk's type and length.
constexpr std::size_t CHUNK_PREFIX = 8;
static_assert(SMF_TRACK_LENGTH_OFFSET == CHUNK_PREFIX + HEADER_LENGTH + 4, "the track's length follows its type");

std::uint64_t us_to_tick(std::uint64_t us) { return us / 1000 + (us % 1000 >= 500 ? 1 : 0); }

void put_be(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Seven bits a byte, the most significant first, the top bit set on all but
// the last. `value` is at most SMF_VLQ_MAX.
void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
  int shift = 21;
  while (shift > 0 && (value >> shift) == 0) shift -= 7;
  for (; shift > 0; shift -= 7) out.push_back(static_cast<std::uint8_t>(((value >> shift) & 0x7F) | 0x80));
  out.push_back(static_cast<std::uint8_t>(value & 0x7F));
}

// The delta time of an event `ticks` after the one before it; more than a
// quantity holds goes before it in empty text events.
void put_delta(std::vector<std::uint8_t>& out, std::uint64_t ticks) {
  for (; ticks > SMF_VLQ_MAX; ticks -= SMF_VLQ_MAX) {
    put_vlq(out, SMF_VLQ_MAX);
    out.insert(out.end(), {META, META_TEXT, 0});
  }
  put_vlq(out, static_cast<std::uint32_t>(ticks));
}

}  // namespace

void SmfWriter::add(std::uint64_t time_us, std::span<const std::uint8_t> message) {
  if (message.empty()) return;
  const std::uint8_t status = message[0];
  const bool channel = status >= MIDI_STATUS_BIT && status < MIDI_SYSEX;
  const bool sysex = status == MIDI_SYSEX && message.size() - 1 <= SMF_VLQ_MAX;
  if (!channel && !sysex) return;
  put_time(time_us);
  if (sysex) {
    track_.push_back(MIDI_SYSEX);
    put_vlq(track_, static_cast<std::uint32_t>(message.size() - 1));
    track_.insert(track_.end(), message.begin() + 1, message.end());
  } else {
    track_.insert(track_.end(), message.begin(), message.end());
  }
  ++events_;
}

void SmfWriter::put_time(std::uint64_t time_us) {
  last_us_ = std::max(last_us_, time_us);
  const std::uint64_t tick = us_to_tick(last_us_);
  put_delta(track_, tick - last_tick_);
  last_tick_ = tick;
}

void SmfWriter::add_marker(std::uint64_t time_us, std::string_view text) {
  put_time(time_us);
  track_.insert(track_.end(), {META, META_MARKER});
  put_vlq(track_, static_cast<std::uint32_t>(text.size()));
  track_.insert(track_.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> SmfWriter::start_bytes() {
  std::vector<std::uint8_t> out;
  put_be(out, HEADER_CHUNK, 4);
  put_be(out, HEADER_LENGTH, 4);
  put_be(out, FORMAT_SINGLE_TRACK, 2);
  put_be(out, 1, 2);  // tracks
  put_be(out, SMF_DIVISION, 2);
  put_be(out, TRACK_CHUNK, 4);
  put_be(out, 0, 4);  // the track's length, set once it is known
  put_vlq(out, 0);
  out.insert(out.end(), {META, META_TEMPO, 3});
  put_be(out, SMF_TEMPO_US, 3);
  return out;
}

void SmfWriter::take_events(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), track_.begin(), track_.end());
  track_.clear();
}

std::vector<std::uint8_t> SmfWriter::end_bytes(std::uint64_t end_us) const {
  std::vector<std::uint8_t> out;
  put_delta(out, us_to_tick(std::max(end_us, last_us_)) - last_tick_);
  out.insert(out.end(), {META, META_END_OF_TRACK, 0});
  return out;
}

std::vector<std::uint8_t> SmfWriter::file(std::uint64_t end_us) const {
  std::vector<std::uint8_t> out = start_bytes();
  const std::vector<std::uint8_t> end = end_bytes(end_us);
  out.reserve(out.size() + track_.size() + end.size());
  out.insert(out.end(), track_.begin(), track_.end());
  out.insert(out.end(), end.begin(), end.end());
  const auto track_length = static_cast<std::uint32_t>(out.size() - SMF_TRACK_LENGTH_OFFSET - 4);
  for (std::size_t i = 0; i < 4; ++i) out[SMF_TRACK_LENGTH_OFFSET + i] = static_cast<std::uint8_t>(track_length >> (24 - 8 * i));
  return out;
}

}  // namespace midi
