#include "synth/partial_pool.h"

#include <algorithm>

namespace synth {

PartialPool::PartialPool() {
  // The reserve the module's memory holds at power-on, so that both agree.
  set_reserve(ModuleMemory{}.system().subspan<SYSTEM_PARTIAL_RESERVE, PART_COUNT>());
}

void PartialPool::set_reserve(std::span<const std::uint8_t, PART_COUNT> reserve) {
  int left = PARTIALS;
  for (std::size_t part = 0; part < reserve_.size(); ++part) {
    const int granted = std::min<int>(reserve[part], left);
    reserve_[part] = static_cast<std::uint8_t>(granted);
    left -= granted;
  }
}

bool PartialPool::start(PoolNote note, int part, int partials, PoolCuts& cuts) {
  cuts.count = 0;
  if (part < 0 || part >= PART_COUNT || partials < 1 || partials > PARTIAL_COUNT) return false;

  // Work on a copy of the counts and mark the slots chosen; cut nothing
  // until the whole choice is known to free enough.
  std::array<int, PART_COUNT> holding{};
  for (const Held& h : held_) holding[h.part] += h.partials;
  int free = free_partials();
  std::array<bool, PARTIALS> chosen{};
  const auto over_reserve = [&](std::size_t p) {
    return holding[p] + (p == static_cast<std::size_t>(part) ? partials : 0) > reserve_[p];
  };
  // The oldest slot not yet chosen that `eligible` accepts, by `order`.
  const auto oldest = [&](auto eligible, std::uint64_t Held::*order) {
    std::size_t best = NONE;
    for (std::size_t slot = 0; slot < held_.size(); ++slot) {
      const Held& h = held_[slot];
      if (h.partials == 0 || chosen[slot] || !eligible(h)) continue;
      if (best == NONE || h.*order < held_[best].*order) best = slot;
    }
    return best;
  };
  const auto choose = [&](std::size_t slot) {
    chosen[slot] = true;
    holding[held_[slot].part] -= held_[slot].partials;
    free += held_[slot].partials;
    cuts.notes[cuts.count++] = held_[slot].note;
  };

  while (free < partials) {
    const std::size_t slot = oldest([](const Held& h) { return h.released != 0; }, &Held::released);
    if (slot == NONE) break;
    choose(slot);
  }
  while (free < partials) {
    // Each part's count is looked at anew for every note, so a part stops
    // giving notes back once it is down to its reserve.
    const std::size_t slot =
        oldest([&](const Held& h) { return h.released == 0 && over_reserve(h.part); }, &Held::started);
    if (slot == NONE) break;
    choose(slot);
  }
  if (free < partials) {
    cuts.count = 0;
    return false;
  }

  for (std::size_t slot = 0; slot < held_.size(); ++slot) {
    if (chosen[slot]) held_[slot] = Held{};
  }
  // At least one partial is free now, so at most 31 notes hold the rest
  // and a slot is empty.
  Held& slot = *std::find_if(held_.begin(), held_.end(), [](const Held& h) { return h.partials == 0; });
  slot = Held{note, static_cast<std::uint8_t>(part), static_cast<std::uint8_t>(partials), next_order_++, 0};
  return true;
}

std::size_t PartialPool::slot_of(PoolNote note) const {
  for (std::size_t slot = 0; slot < held_.size(); ++slot) {
    if (held_[slot].partials != 0 && held_[slot].note == note) return slot;
  }
  return NONE;
}

void PartialPool::release(PoolNote note) {
  if (const std::size_t slot = slot_of(note); slot != NONE && held_[slot].released == 0) {
    held_[slot].released = next_order_++;
  }
}

void PartialPool::end(PoolNote note) {
  if (const std::size_t slot = slot_of(note); slot != NONE) held_[slot] = Held{};
}

void PartialPool::clear() { held_ = {}; }

int PartialPool::used(int part) const {
  int n = 0;
  for (const Held& h : held_) {
    if (h.partials != 0 && h.part == part) n += h.partials;
  }
  return n;
}

int PartialPool::free_partials() const {
  int n = PARTIALS;
  for (const Held& h : held_) n -= h.partials;
  return n;
}

int PartialPool::reserve(int part) const { return reserve_[static_cast<std::size_t>(part)]; }

bool PartialPool::holds(PoolNote note) const { return slot_of(note) != NONE; }

}  // namespace synth
