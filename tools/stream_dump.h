// Reading a compiled block back as text, for review and for round trips.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tools/stream_block.h"
#include "tools/stream_walk.h"

namespace tools {

// The Stream played as a track would play it: one line per event with its
// tick, its place (STREAM+offset and label) and what it does; loop jumps and
// restarts show where they go. Commands take no time, so they share the
// tick of the note that follows them.
std::string format_timeline(const StreamBlock& block, const StreamInfo& stream,
                            std::optional<std::size_t> next_start, const WalkLimits& limits);

// The whole block as Stream notation, one event per line in byte order,
// with every label; compiling it gives the same bytes and names.
std::string format_listing(const StreamBlock& block);

}  // namespace tools
