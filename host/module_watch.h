#pragma once
// What the sound module would show, whatever the destination: the host
// follows every message the interface sends with a model of the module's
// memory, for the status line (the display's text, which part plays, how
// loud) and for muting (which part listens on which channel).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/midi_stream.h"
#include "synth/module_memory.h"

namespace host {

class ModuleWatch final : public MidiOut {
 public:
  ModuleWatch();
  ~ModuleWatch() override;
  // Follows every whole message the interface sends.
  void take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) override;

  // The 20 characters of the module's display.
  std::string display() const { return memory_->display(); }
  // The channel part `part` (0..8) listens on, or nothing when it is off.
  std::optional<int> part_channel(int part) const { return memory_->part_channel(part); }
  // Each part's activity at `now_us`, 0 (still) to 1: the velocity of its
  // last note, decaying by half every METER_HALF_LIFE_US, as the module's
  // meters fall back.
  std::array<float, synth::PART_COUNT> levels(std::uint64_t now_us) const;
  // Changes whenever anything shown may have changed.
  std::uint64_t version() const { return version_; }

  static constexpr std::uint64_t METER_HALF_LIFE_US = 250'000;

 private:
  std::unique_ptr<synth::ModuleMemory> memory_;
  struct Hit {
    float level = 0;
    std::uint64_t time_us = 0;
  };
  std::array<Hit, synth::PART_COUNT> hits_{};
  std::uint64_t version_ = 0;
};

}  // namespace host
