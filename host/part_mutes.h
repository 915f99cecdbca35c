#pragma once
// Muting a part in what is heard: which of the module's nine parts are
// muted (toggled by Alt+1 ... Alt+9 and Alt+0 in the terminal, mute:N in a
// key script, --mute), and the filter each sounding destination puts in
// front of its output. The log, the recording and the export never see it.

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace host {

// Parts 1 to 8 and the rhythm part, as the user counts them: 1 to 9.
inline constexpr int MUTABLE_PARTS = 9;

class PartMutes {
 public:
  // Part 1 to 9 toggles that part; 0 clears every mute.
  void toggle(int part);
  void set(std::bitset<MUTABLE_PARTS> muted) { muted_ = muted; }
  // `part` counted from 0 (8 the rhythm part).
  bool muted(int part) const { return muted_.test(static_cast<std::size_t>(part)); }
  std::bitset<MUTABLE_PARTS> all() const { return muted_; }
  bool any() const { return muted_.any(); }

 private:
  std::bitset<MUTABLE_PARTS> muted_;
};

// The channel (0..15) a part (0..8) listens on, or nothing when it is off:
// the module's channel map as the messages sent so far have set it.
using PartChannel = std::function<std::optional<int>(int part)>;
// Where the filter's messages go.
using MessageOut = std::function<void(std::span<const std::uint8_t> message)>;

// Holds back the note-ons of muted parts and lets the notes of a part that
// is muted while they sound go (note-offs of its own). A channel is held
// back when every part that listens on it is muted. Everything else passes
// unchanged.
class MuteFilter {
 public:
  MuteFilter(const PartMutes& mutes, PartChannel part_channel);
  // Passes one whole message on to `out`, or not; first, as update() does,
  // lets go the notes of channels muted since the last call.
  void pass(std::span<const std::uint8_t> message, const MessageOut& out);
  // Takes note of a message that went out without the filter (which notes
  // it starts and ends), so that update() can let them go later.
  void seen(std::span<const std::uint8_t> message);
  // Sends note-offs for the notes still sounding on channels that are now
  // muted: call it when the mutes change.
  void update(const MessageOut& out);

 private:
  // The channels held back by the mutes as they are now.
  std::bitset<16> muted_channels() const;

  const PartMutes& mutes_;
  PartChannel part_channel_;
  std::bitset<128> sounding_[16];  // notes passed and not yet let go, by channel
};

}  // namespace host
