/*
 * Feeds each SysEx message to a model of the module's memory and stamps each note-on's velocity
 * and time on the parts listening to its channel, so that levels() can work out the decay when
 * asked.
 */
#include "host/module_watch.h"

#include <cmath>

#include "hardware/hardware.h"

namespace host {

ModuleWatch::ModuleWatch()
    : memory_(std::make_unique<synth::ModuleMemory>()) {}

ModuleWatch::~ModuleWatch() = default;

void ModuleWatch::take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) {
  if (message.empty()) return;
  if (message[0] == MIDI_SYSEX) {
    if (memory_->message(message)) ++version_;
    return;
  }
  const bool note_on = message.size() == 3 && (message[0] & MIDI_KIND_MASK) == MIDI_NOTE_ON && message[2] != 0;
  if (!note_on) return;
  const int channel = message[0] & MIDI_CHANNEL_MASK;
  for (int part = 0; part < synth::PART_COUNT; ++part) {
    // Several parts may share a channel, so the loop goes on after a match; a part that is off
    // holds no channel and never matches.
    if (memory_->part_channel(part) != channel) continue;
    hits_[static_cast<std::size_t>(part)] = {static_cast<float>(message[2]) / 127.0f, pc::ticks_to_us(write.time)};
    ++version_;
  }
}

std::array<float, synth::PART_COUNT> ModuleWatch::levels(std::uint64_t now_us) const {
  std::array<float, synth::PART_COUNT> out{};
  for (std::size_t part = 0; part < out.size(); ++part) {
    const Hit& hit = hits_[part];
    // A hit later than `now_us` counts as age 0, since the unsigned difference would wrap.
    // Velocity 127 reads 1.0 at first and 0.5 after 250,000 µs.
    const double age = now_us > hit.time_us ? static_cast<double>(now_us - hit.time_us) : 0.0;
    out[part] = hit.level * static_cast<float>(std::exp2(-age / static_cast<double>(METER_HALF_LIFE_US)));
  }
  return out;
}

}  // namespace host
