#pragma once
// Collects MIDI messages with their times and writes them as a Standard MIDI
// File: format 0, one track, one tick to the millisecond.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace midi {

// Ticks per quarter note in the file's header; with the tempo below, one
// tick is one millisecond.
inline constexpr std::uint16_t SMF_DIVISION = 1000;
// The tempo the track sets at time 0, in µs per quarter note.
inline constexpr std::uint32_t SMF_TEMPO_US = 1'000'000;
// The largest delta time or length a variable-length quantity holds (four
// bytes of seven bits).
inline constexpr std::uint32_t SMF_VLQ_MAX = 0x0FFFFFFF;
// Where the track chunk's length (four bytes, big-endian) sits in the file.
inline constexpr std::size_t SMF_TRACK_LENGTH_OFFSET = 18;

class SmfWriter {
 public:
  // Adds one whole message, as Parser returns it, at `time_us` (µs from the
  // start of the recording), rounded to the nearest millisecond. A time
  // earlier than the last event's counts as the last event's. Channel
  // messages are stored as they are, a SysEx (F0 ... F7) as a SysEx event;
  // real-time and system common messages, empty spans, messages that do not
  // start with a status byte and a SysEx whose length a variable-length
  // quantity cannot hold are not stored. A gap longer than SMF_VLQ_MAX ms is
  // bridged with empty text events.
  void add(std::uint64_t time_us, std::span<const std::uint8_t> message);

  // Adds a marker event (meta event 6) with `text` at `time_us`, as add()
  // times a message: "loopStart", "loopEnd".
  void add_marker(std::uint64_t time_us, std::string_view text);

  // The whole file: the header, then the track with the tempo at time 0,
  // the events and the end of the track at `end_us` (at the last event if
  // that is later).
  std::vector<std::uint8_t> file(std::uint64_t end_us) const;

  // For a file written as it goes, in this order: start_bytes(), then each
  // take_events() in turn, then end_bytes(), with the track chunk's length
  // (at SMF_TRACK_LENGTH_OFFSET) set to everything after the header and
  // the chunk's prefix. Each part is also a whole file's ending:
  // end_bytes() may follow any take_events().
  // The header, the track chunk's prefix with a length of 0, the tempo.
  static std::vector<std::uint8_t> start_bytes();
  // Appends the events stored since the last call to `out` and forgets
  // them; times go on from the last one.
  void take_events(std::vector<std::uint8_t>& out);
  // Bytes of stored events not taken yet.
  std::size_t pending_bytes() const { return track_.size(); }
  // The end of the track at `end_us` (at the last event if that is later).
  std::vector<std::uint8_t> end_bytes(std::uint64_t end_us) const;

  // Messages stored so far (the tempo, bridging and end-of-track events not
  // counted).
  std::size_t events() const { return events_; }

  // Time of the last stored message in µs as given (after the rule that
  // times do not go back), 0 before the first: the length of the recording.
  std::uint64_t last_time_us() const { return last_us_; }

 private:
  std::vector<std::uint8_t> track_;  // the stored events, each after its delta time
  std::size_t events_ = 0;
  std::uint64_t last_us_ = 0;
  std::uint64_t last_tick_ = 0;

  // Puts the delta time of an event at `time_us` and moves the clock there.
  void put_time(std::uint64_t time_us);
};

}  // namespace midi
