// Following a track through a compiled block the way the sequencer does:
// the control state of one track (position, loop starts and counts, restart
// point), stepped one event at a time. The path checks, the length checks
// and the dumper all walk the block with this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/stream_block.h"

namespace tools {

// The fields of a track's state that decide where it reads next.
struct TrackControl {
  std::size_t position = 0;
  std::size_t stream_start = 0;
  std::size_t inner_start = 0;
  std::size_t outer_start = 0;
  std::uint16_t inner_count = 0;
  std::uint16_t outer_count = 0;
  std::optional<std::size_t> next_start;  // empty: restart goes to stream_start

  bool operator==(const TrackControl&) const = default;
};

// The state a track is put in when it is started on a Stream.
TrackControl start_control(std::size_t stream_start, std::optional<std::size_t> next_start);

enum class StepKind { Command, Restart, LoopBack, Note, Rest, Chord, End };

struct Step {
  std::size_t at = 0;  // offset of the event executed
  StepKind kind = StepKind::Command;
  std::uint8_t duration = 0;  // for notes, rests and chords
};

// Executes the event at control.position and moves control on.
// Throws SourceError (at the event's source) when the event runs off the
// block or a path runs past the end of its Stream.
Step execute_step(const StreamBlock& block, TrackControl& control);

// Throws SourceError at the first path of any Stream (started with each
// restart point it declares, or with none when it declares none) that can come back to a byte without
// reaching a note, rest, chord or end, or that runs past its Stream's end.
void check_paths(const StreamBlock& block);

struct TimedStep {
  unsigned tick = 0;
  Step step;
  TrackControl before;  // the control state just before the step
};

enum class WalkEnd { End, Restart, TickLimit, Stuck };

struct Walk {
  std::vector<TimedStep> steps;
  WalkEnd end = WalkEnd::End;
  unsigned ticks = 0;  // tick at which the walk stopped
};

struct WalkLimits {
  unsigned restarts_to_follow = 0;  // stop at the restart after this many
  unsigned max_ticks = 100'000;
};

// Plays a track from a Stream start, with the bytes as they are at load
// (random choices are listed, not applied). Stops at the end event, at a
// restart (after following `restarts_to_follow` of them), or at the tick
// limit.
Walk walk_track(const StreamBlock& block, std::size_t start, std::optional<std::size_t> next_start,
                const WalkLimits& limits = {});

// Ticks from a Stream's start until it ends or first restarts.
std::optional<unsigned> stream_length_ticks(const StreamBlock& block, const StreamInfo& stream);

}  // namespace tools
