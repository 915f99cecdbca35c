/*
 * Steps a track's control state through a block, and builds the path check, the timed walk and the
 * length on top of that. start_control makes the state, and execute_step decodes the event at its
 * position, moves the state on and reports kind and duration. check_paths looks for paths that
 * repeat without taking time or leave their Stream, while walk_track records each step with a
 * running tick. Random choices pass as ordinary commands, so the bytes are followed as they stand.
 */
#include "tools/stream_walk.h"

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <tuple>

namespace tools {

namespace {

// The block's own name for the offset is added in brackets unless it only repeats the Stream name.
std::string describe(const StreamBlock& block, std::size_t offset) {
  const StreamInfo* stream = block.stream_at(offset);
  std::string text = stream ? stream->name + "+" + std::to_string(offset - stream->begin)
                            : "block offset " + std::to_string(offset);
  if (const auto name = block.name_at(offset)) {
    if (!stream || *name != stream->name) text += " (" + *name + ")";
  }
  return text;
}

SourcePos origin_of(const StreamBlock& block, std::size_t at) {
  return at < block.origin.size() ? block.origin[at] : SourcePos{};
}

// Runs a loop command as the interpreter does. `outer` selects the outer
// loop's counter and start.
void run_loop(TrackControl& c, std::uint8_t count, bool outer) {
  std::uint16_t& counter = outer ? c.outer_count : c.inner_count;
  std::size_t& start = outer ? c.outer_start : c.inner_start;
  const std::size_t after = c.position + 2;
  // The counter is tested as well as the count: while a loop is counting, even a command with
  // count 0 counts down instead of setting a new start.
  if (counter == 0 && count == 0) {
    start = after;
    if (outer) c.inner_count = 0;
    c.position = after;
  } else if (counter == 0) {
    // The count is sign-extended, so 0x80 becomes 65408. A count of 2 jumps back with 2 left, then
    // with 1 left, then goes on, so the body plays three times.
    counter = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(count)));
    c.position = start;
  } else if (--counter == 0) {
    c.position = after;
    // A later repeat without a new mark then goes back to this point, not to the finished loop's
    // start.
    start = after;
    if (outer) c.inner_start = after;
  } else {
    c.position = start;
  }
}

using StateKey = std::tuple<std::size_t, std::size_t, std::size_t, std::size_t, std::uint16_t,
                            std::uint16_t, std::size_t>;

StateKey key_of(const TrackControl& c) {
  // Must hold every field of TrackControl, or check_paths would take two states with different
  // futures for one. SIZE_MAX stands for no restart point, as no block offset reaches it.
  return {c.position, c.stream_start, c.inner_start, c.outer_start, c.inner_count, c.outer_count,
          c.next_start.value_or(SIZE_MAX)};
}

// Upper bound on the distinct event-boundary states explored per start;
// loops with counts of 0x80 and more repeat tens of thousands of times.
constexpr std::size_t MAX_STATES = 4'000'000;

}  // namespace

TrackControl start_control(std::size_t stream_start, std::optional<std::size_t> next_start) {
  TrackControl c;
  // A repeat that comes before any mark therefore goes back to the start of the Stream.
  c.position = c.stream_start = c.inner_start = c.outer_start = stream_start;
  c.next_start = next_start;
  return c;
}

Step execute_step(const StreamBlock& block, TrackControl& c) {
  const std::size_t at = c.position;
  if (at >= block.bytes.size()) {
    throw SourceError(block.origin.empty() ? SourcePos{} : block.origin.back(),
                      "a path runs past the end of the block");
  }
  const std::size_t length = event_length(block.bytes, at, block.dialect);
  if (length == 0) throw SourceError(origin_of(block, at), "this event runs past the end of the block");
  const std::uint8_t first = block.bytes[at];
  Step step{at, StepKind::Command, 0};
  bool jumped = false;
  if (!is_command(first, block.dialect)) {
    step.duration = block.bytes[at + 1];
    step.kind = step.duration == 0 ? StepKind::End : first == 0 ? StepKind::Rest : StepKind::Note;
    c.position = at + 2;
    // An end may be a Stream's last event, so it leaves before the bounds check below.
    if (step.kind == StepKind::End) return step;
  } else if (first == CMD_RESTART) {
    step.kind = StepKind::Restart;
    // next_start stays set, so later restarts go to the same place. The loop counts are not
    // cleared.
    if (c.next_start) c.stream_start = *c.next_start;
    c.position = c.inner_start = c.outer_start = c.stream_start;
    jumped = true;
  } else if (first == CMD_LOOP_INNER || first == CMD_LOOP_OUTER) {
    run_loop(c, block.bytes[at + 1], first == CMD_LOOP_OUTER);
    jumped = c.position != at + 2;
    if (jumped) step.kind = StepKind::LoopBack;
  } else if (first == CMD_CHORD) {
    step.kind = StepKind::Chord;
    step.duration = block.bytes[at + length - 1];
    c.position = at + length;
  } else {
    c.position = at + length;
  }
  if (!jumped) {
    // Going straight on must stay inside the Stream: if it spans 10 to 20, a note at 18 moves the
    // position to 20 and throws. Jumps are exempt, since a restart may lead into another Stream.
    const StreamInfo* own = block.stream_at(at);
    if (own && c.position >= own->end) {
      throw SourceError(origin_of(block, at),
                        "Stream " + own->name + " runs past its last event; end it with `end` or `restart`");
    }
  }
  return step;
}

void check_paths(const StreamBlock& block) {
  for (const auto& stream : block.streams) {
    if (stream.begin == stream.end) throw SourceError(stream.pos, "Stream " + stream.name + " is empty");
    std::vector<std::optional<std::size_t>> starts;
    if (stream.restart_points.empty() || stream.also_without_restart_point) starts.emplace_back(std::nullopt);
    for (const std::size_t point : stream.restart_points) starts.emplace_back(point);
    for (const auto& next_start : starts) {
      const std::string how = next_start ? " when started with restart point " + describe(block, *next_start)
                                         : std::string();
      std::set<StateKey> seen;
      std::deque<TrackControl> pending{start_control(stream.begin, next_start)};
      seen.insert(key_of(pending.front()));
      // Each state has a single successor, so pending holds at most one. The search stops when a
      // state repeats, the track ends or MAX_STATES is reached, the last without an error.
      while (!pending.empty() && seen.size() < MAX_STATES) {
        TrackControl c = pending.front();
        pending.pop_front();
        std::vector<std::size_t> visited;
        while (true) {
          // Compares positions alone, not loop counts, so a counted loop with no note, rest or
          // chord in its body is refused even though it would finish.
          if (std::find(visited.begin(), visited.end(), c.position) != visited.end()) {
            throw SourceError(origin_of(block, visited.back()),
                              "Stream " + stream.name + how + ": this path comes back to " +
                                  describe(block, c.position) +
                                  " without reaching a note, rest, chord or end");
          }
          visited.push_back(c.position);
          const Step step = execute_step(block, c);
          if (step.kind == StepKind::End) break;
          if (step.kind == StepKind::Note || step.kind == StepKind::Rest || step.kind == StepKind::Chord) {
            if (seen.insert(key_of(c)).second) pending.push_back(c);
            break;
          }
        }
      }
    }
  }
}

Walk walk_track(const StreamBlock& block, std::size_t start, std::optional<std::size_t> next_start,
                const WalkLimits& limits) {
  Walk walk;
  TrackControl c = start_control(start, next_start);
  unsigned tick = 0;
  unsigned restarts = 0;
  std::size_t commands_this_tick = 0;
  while (true) {
    // Tested between events, so the last note counts in full: with a limit of 100, a note of 20 at
    // tick 90 ends the walk at 110.
    if (tick >= limits.max_ticks) {
      walk.end = WalkEnd::TickLimit;
      break;
    }
    // More steps than the block has bytes, with no time passing, must have repeated a position.
    // The count starts again at each note, rest or chord.
    if (++commands_this_tick > block.bytes.size() + 1) {
      walk.end = WalkEnd::Stuck;
      break;
    }
    const TrackControl before = c;
    const Step step = execute_step(block, c);
    walk.steps.push_back(TimedStep{tick, step, before});
    if (step.kind == StepKind::End) {
      walk.end = WalkEnd::End;
      break;
    }
    // With a limit of 0 the first restart stops the walk; with 2, the third does. The restart that
    // stops it is already in steps.
    if (step.kind == StepKind::Restart && restarts++ == limits.restarts_to_follow) {
      walk.end = WalkEnd::Restart;
      break;
    }
    if (step.kind == StepKind::Note || step.kind == StepKind::Rest || step.kind == StepKind::Chord) {
      tick += step.duration;
      commands_this_tick = 0;
    }
  }
  walk.ticks = tick;
  return walk;
}

std::optional<unsigned> stream_length_ticks(const StreamBlock& block, const StreamInfo& stream) {
  const Walk walk = walk_track(block, stream.begin, std::nullopt);
  // The default limits follow no restart, so the first one gives the length. A walk that hits the
  // tick limit or gets stuck has none.
  if (walk.end == WalkEnd::End || walk.end == WalkEnd::Restart) return walk.ticks;
  return std::nullopt;
}

}  // namespace tools
