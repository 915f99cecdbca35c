#pragma once
// Turns a MIDI byte stream, as a sender writes it one byte at a time with
// running status, into whole messages for destinations that take messages
// rather than bytes: a host MIDI port, a Standard MIDI File, a synthesizer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace midi {

// The longest system-exclusive message the parser passes on, in bytes from
// F0 to F7 inclusive; a longer one is dropped whole. The MT-32's largest
// data set is far shorter.
inline constexpr std::size_t SYSEX_LIMIT = 64 * 1024;

class Parser {
 public:
  // Takes the next byte of the stream. Returns the message this byte
  // completes, or an empty span. The span is valid until the next call to
  // feed or reset.
  //  - Channel messages (80 to EF) come whole with their status, also when
  //    the sender left it out (running status).
  //  - A SysEx comes whole from F0 to F7, at most SYSEX_LIMIT bytes.
  //  - System common messages come whole; F4, F5 and F6 at once.
  //  - A real-time byte (F8 to FF) comes at once as a one-byte message, even
  //    inside another message, which goes on undisturbed.
  // A message cut short by a status byte (other than real-time), a data byte
  // with no status to belong to, a stray F7 and an over-long SysEx are
  // dropped and counted in dropped().
  std::span<const std::uint8_t> feed(std::uint8_t byte);

  // Whether no message is under way: the next byte begins one.
  bool between_messages() const { return message_.fed == 0; }
  // Whether a system-exclusive message is under way (real-time bytes
  // inside it do not end it).
  bool in_sysex() const;
  // What a receiver needs again to take up the stream where it stands
  // after something else cut into it: the channel message or SysEx under
  // way so far, its status first, or between messages the running status
  // alone. Empty when there is nothing to take up: no running status, a
  // system common message under way, a SysEx past SYSEX_LIMIT. Valid
  // until the next call to feed or reset.
  std::span<const std::uint8_t> resume_bytes() const;

  // Bytes fed that belonged to no message that was returned, since
  // construction. Bytes of a message still under way are not counted yet.
  std::uint64_t dropped() const { return dropped_; }

  // Forgets the message under way (its bytes count as dropped) and the
  // running status, as after power-on. dropped() goes on counting.
  void reset();

 private:
  // Ends the message under way, if any, without returning it.
  void drop_message();
  // Returns the message in buffer_, which is now complete, and ends it.
  std::span<const std::uint8_t> complete();

  // The message under way; a fresh one is none.
  struct Message {
    std::uint8_t status = 0;  // its status, or 0 for none
    std::size_t length = 0;   // bytes of it held in buffer_, its status first
    std::size_t fed = 0;      // bytes of it that were fed (its status not, under running status)
  };
  std::uint8_t running_ = 0;  // the channel status that bare data bytes take, or 0
  Message message_;
  std::uint64_t dropped_ = 0;
  std::uint8_t real_time_ = 0;                  // the real-time message last returned
  std::array<std::uint8_t, SYSEX_LIMIT> buffer_{};  // the bytes of message_
};

}  // namespace midi
