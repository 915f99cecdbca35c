/*
 * Turns the muted parts into muted channels and drops the note-ons sent to those. The filter
 * remembers which keys it has let through on each channel, so that muting a channel in mid-note
 * can end exactly those keys.
 */
#include "host/part_mutes.h"

#include "hardware/hardware.h"

namespace host {

void PartMutes::toggle(int part) {
  if (part == 0) {
    muted_.reset();
  } else if (part >= 1 && part <= MUTABLE_PARTS) {
    muted_.flip(static_cast<std::size_t>(part - 1));
  }
}

MuteFilter::MuteFilter(const PartMutes& mutes, PartChannel part_channel)
    : mutes_(mutes), part_channel_(std::move(part_channel)) {}

std::bitset<16> MuteFilter::muted_channels() const {
  // With parts 0 and 3 both on channel 1 and only part 0 muted, bit 1 is in both sets and the
  // channel stays open. A channel no part listens on is not held back either.
  std::bitset<16> listened, open;
  for (int part = 0; part < MUTABLE_PARTS; ++part) {
    const auto channel = part_channel_(part);
    if (!channel) continue;
    const auto bit = static_cast<std::size_t>(*channel);
    listened.set(bit);
    if (!mutes_.muted(part)) open.set(bit);
  }
  return listened & ~open;
}

void MuteFilter::update(const MessageOut& out) {
  if (!mutes_.any()) return;
  const std::bitset<16> muted = muted_channels();
  for (std::size_t channel = 0; channel < 16; ++channel) {
    if (!muted.test(channel) || sounding_[channel].none()) continue;
    for (std::size_t key = 0; key < 128; ++key) {
      if (!sounding_[channel].test(key)) continue;
      const std::uint8_t off[] = {static_cast<std::uint8_t>(MIDI_NOTE_OFF | channel), static_cast<std::uint8_t>(key),
                                  MIDI_RELEASE_VELOCITY};
      out(off);
    }
    // Forgetting the keys keeps the next call from sending their note-offs again.
    sounding_[channel].reset();
  }
}

namespace {
// Whether `message` is a note-on (true) or a note-off (false) of a key; nothing for anything else.
std::optional<bool> note_message(std::span<const std::uint8_t> message) {
  if (message.size() != 3 || (message[0] & MIDI_KIND_MASK) > MIDI_NOTE_ON) return std::nullopt;
  // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
  return (message[0] & MIDI_KIND_MASK) == MIDI_NOTE_ON && message[2] != 0;
}
}  // namespace

void MuteFilter::seen(std::span<const std::uint8_t> message) {
  if (const auto on = note_message(message)) sounding_[message[0] & MIDI_CHANNEL_MASK].set(message[1], *on);
}

void MuteFilter::pass(std::span<const std::uint8_t> message, const MessageOut& out) {
  update(out);
  const auto on = note_message(message);
  // A note-on held back returns before seen(), so it is never marked as sounding; note-offs still
  // go out on muted channels.
  if (on && *on && mutes_.any() && muted_channels().test(message[0] & MIDI_CHANNEL_MASK)) return;
  seen(message);
  out(message);
}

}  // namespace host
