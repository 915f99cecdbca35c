/*
 * Builds each message in buffer_ while message_ tracks its progress; running_ outlives the
 * message. A data byte extends the message under way or opens one from running_, while a new
 * status drops whatever is unfinished. A message ends at its message_length, or at F7 for SysEx,
 * and complete() then clears message_ but leaves the bytes for the returned span.
 */
#include "midi/parser.h"

#include "hardware/hardware.h"

namespace midi {

namespace {

// Whole length, status included, of a message that starts with `status`;
// 0 for SysEx, which ends at its F7 instead.
std::size_t message_length(std::uint8_t status) {
  if (status == MIDI_SYSEX) return 0;
  if (status < MIDI_SYSEX) {
    const std::uint8_t kind = status & MIDI_KIND_MASK;
    return kind == MIDI_PROGRAM_CHANGE || kind == MIDI_CHANNEL_PRESSURE ? 2 : 3;
  }
  if (status == MIDI_TIME_CODE || status == MIDI_SONG_SELECT) return 2;
  if (status == MIDI_SONG_POSITION) return 3;
  return 1;
}

}  // namespace

std::span<const std::uint8_t> Parser::feed(std::uint8_t byte) {
  Message& m = message_;
  if (byte >= MIDI_REAL_TIME) {
    // Kept apart from buffer_, so a message under way keeps its bytes.
    real_time_ = byte;
    return {&real_time_, 1};
  }
  if ((byte & MIDI_STATUS_BIT) == 0) {
    if (m.status == 0) {
      if (running_ == 0) {
        ++dropped_;
        return {};
      }
      m.status = running_;
      buffer_[0] = running_;
      // The implied status counts in length but not in fed: after 90 3C 40, the bytes 3E 41 end
      // with length 3, fed 2.
      m.length = 1;
    }
    ++m.fed;
    if (m.status == MIDI_SYSEX) {
      // Past the limit only the count goes on, for the F7 to see.
      if (m.length < SYSEX_LIMIT) buffer_[m.length++] = byte;
      return {};
    }
    buffer_[m.length++] = byte;
    return m.length == message_length(m.status) ? complete() : std::span<const std::uint8_t>{};
  }
  if (byte == MIDI_EOX && m.status == MIDI_SYSEX) {
    ++m.fed;
    // Passing this check means at most SYSEX_LIMIT - 1 bytes are held, so the F7 still fits.
    if (m.fed > SYSEX_LIMIT) {
      drop_message();
      return {};
    }
    buffer_[m.length++] = byte;
    return complete();
  }
  drop_message();
  // Every status but a channel one ends running status.
  running_ = byte < MIDI_SYSEX ? byte : 0;
  if (byte == MIDI_EOX) {
    ++dropped_;
    return {};
  }
  m = {byte, 1, 1};
  buffer_[0] = byte;
  return message_length(byte) == 1 ? complete() : std::span<const std::uint8_t>{};
}

bool Parser::in_sysex() const { return message_.status == MIDI_SYSEX; }

std::span<const std::uint8_t> Parser::resume_bytes() const {
  const Message& m = message_;
  if (m.status == 0) return running_ != 0 ? std::span<const std::uint8_t>{&running_, 1} : std::span<const std::uint8_t>{};
  // A full buffer has no room for F7, so that SysEx can no longer complete.
  if (m.status > MIDI_SYSEX || m.length >= SYSEX_LIMIT) return {};
  return {buffer_.data(), m.length};
}

void Parser::reset() {
  drop_message();
  running_ = 0;
}

void Parser::drop_message() {
  // Adds fed, not length, so a status taken from running_ is not counted.
  dropped_ += message_.fed;
  message_ = {};
}

std::span<const std::uint8_t> Parser::complete() {
  // Read before the reset below sets it to 0.
  const std::size_t length = message_.length;
  message_ = {};
  return {buffer_.data(), length};
}

}  // namespace midi
