#include "host/loop_finder.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace host {

namespace {
// The Streams are looked at in blocks of this many bytes, each byte only
// where its block changed: a few bytes of them change as a piece plays.
constexpr std::size_t STREAM_BLOCK_BYTES = 256;
}  // namespace

LoopFinder::LoopFinder(SequencerView view) : view_(std::move(view)) {}

std::string_view LoopFinder::snapshot(std::uint32_t tick) const {
  const std::size_t begin = tick == 1 ? 0 : ends_[tick - 2];
  return {reinterpret_cast<const char*>(snapshots_.data() + begin), ends_[tick - 1] - begin};
}

bool LoopFinder::same(std::uint32_t earlier, std::uint32_t later) const {
  if (snapshot(earlier) != snapshot(later)) return false;
  return draws_[later - 1] == draws_[earlier - 1] || seeds_[later - 1] == seeds_[earlier - 1];
}

bool LoopFinder::after_tick(std::span<const std::uint8_t> outside) {
  for (const auto& part : view_.state) snapshots_.insert(snapshots_.end(), part.begin(), part.end());
  snapshots_.insert(snapshots_.end(), outside.begin(), outside.end());
  const std::size_t size = std::min(view_.streams.size(), view_.built.size());
  if (seen_.empty()) {
    seen_.assign(view_.built.begin(), view_.built.begin() + static_cast<std::ptrdiff_t>(size));
    block_diffs_.resize((size + STREAM_BLOCK_BYTES - 1) / STREAM_BLOCK_BYTES);
  }
  // Only the blocks that changed since the tick before are looked at byte
  // by byte; the others keep the differences they had.
  const bool changed = std::memcmp(view_.streams.data(), seen_.data(), size) != 0;
  for (std::size_t b = 0; changed && b < block_diffs_.size(); ++b) {
    const std::size_t first = b * STREAM_BLOCK_BYTES;
    const std::size_t n = std::min(STREAM_BLOCK_BYTES, size - first);
    if (std::memcmp(view_.streams.data() + first, seen_.data() + first, n) == 0) continue;
    std::copy_n(view_.streams.data() + first, n, seen_.data() + first);
    std::vector<std::uint8_t>& diff = block_diffs_[b];
    diff.clear();
    for (std::size_t i = first; i < first + n; ++i) {
      if (view_.streams[i] == view_.built[i]) continue;
      const auto offset = static_cast<std::uint32_t>(i);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&offset);
      diff.insert(diff.end(), bytes, bytes + sizeof offset);
      diff.push_back(view_.streams[i]);
    }
  }
  for (const auto& diff : block_diffs_) snapshots_.insert(snapshots_.end(), diff.begin(), diff.end());
  ends_.push_back(snapshots_.size());

  const std::uint16_t seed = *view_.random_seed;
  // Before the first tick the seed is unknown: that tick counts as drawing.
  const bool drew = seeds_.empty() || seed != view_.random_step(seeds_.back());
  draws_.push_back((draws_.empty() ? 0 : draws_.back()) + (drew ? 1 : 0));
  seeds_.push_back(seed);

  const std::uint32_t tick = ticks();
  const std::size_t hash = std::hash<std::string_view>{}(snapshot(tick));
  std::uint32_t first = 0;
  const auto [from, to] = ticks_by_hash_.equal_range(hash);
  for (auto it = from; it != to; ++it) {
    if ((first == 0 || it->second < first) && same(it->second, tick)) first = it->second;
  }
  if (first != 0) {
    loop_start_ = first;
    return true;
  }
  ticks_by_hash_.emplace(hash, tick);
  return false;
}

}  // namespace host
