#pragma once
// Finds where a selection that keeps playing starts over: the first tick
// after which the sequencer is as it was after an earlier one, so that all
// it sends from there on repeats what it sent from that earlier tick on.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/command_line.h"

namespace host {

class LoopFinder {
 public:
  // Watches the sequencer that `view` shows.
  explicit LoopFinder(SequencerView view);

  // Records the state after one more tick, with `outside` (what else
  // decides when the bytes go out: how long the interface is still busy);
  // true when it is that after an earlier tick, compared whole. The random
  // seed counts only when a tick since that earlier one drew a random
  // choice: otherwise nothing reads it before the repeat comes round, and
  // the repeat never reads it either.
  bool after_tick(std::span<const std::uint8_t> outside = {});

  // Ticks recorded so far: after_tick calls, the first being tick 1.
  std::uint32_t ticks() const { return static_cast<std::uint32_t>(seeds_.size()); }
  // Once after_tick has been true: the earlier tick whose state the last
  // one repeats. The loop is the ticks after it up to the last one.
  std::uint32_t loop_start() const { return loop_start_; }

 private:
  std::string_view snapshot(std::uint32_t tick) const;
  bool same(std::uint32_t earlier, std::uint32_t later) const;

  SequencerView view_;
  // Every tick's state back to back: the state's bytes, then each byte of
  // the Streams that differs from the built one, as its offset and value.
  std::vector<std::uint8_t> snapshots_;
  std::vector<std::size_t> ends_;             // where each tick's snapshot ends
  // The Streams as the last tick left them, and each block's differences
  // from the built bytes then.
  std::vector<std::uint8_t> seen_;
  std::vector<std::vector<std::uint8_t>> block_diffs_;
  std::vector<std::uint16_t> seeds_;          // the seed after each tick
  std::vector<std::uint32_t> draws_;          // ticks up to each one that drew
  std::unordered_multimap<std::size_t, std::uint32_t> ticks_by_hash_;
  std::uint32_t loop_start_ = 0;
};

}  // namespace host
