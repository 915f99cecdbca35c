#include "catalog/suspense.h"

#include <algorithm>

#include "mididrv/tick_timer.h"
#include "mididrv/tracks.h"

namespace {

TrackState& pulse_track() { return track_set.tracks[PULSE_TRACK]; }
TrackState& ostinato_track() { return track_set.tracks[OSTINATO_TRACK]; }
TrackState& phrase_track() { return track_set.tracks[PHRASE_TRACK]; }

// Lets tracks 0 to 2 end after their current note or rest.
void idle_layers() {
  pulse_track().position = IDLE_STREAM;
  ostinato_track().position = IDLE_STREAM;
  phrase_track().position = IDLE_STREAM;
}

// The velocity argument of each pulse phrase; heard from the next phrase on.
void set_pulse_velocity(const SuspenseContent& content, std::uint8_t velocity) {
  for (Position phrase : content.pulse_phrases) phrase[PULSE_VELOCITY_OFFSET] = velocity;
}

// A new random phrase of `level` as the phrase track's restart target.
void choose_phrase(const SuspenseContent& content, std::uint16_t level) {
  suspense_random_next();
  phrase_track().stream_start = content.level_phrases[suspense_phrase_index(suspense_random, level)];
}

// The rest that GAP_STREAM plays, rewritten on every tick at levels 1 to 4.
void set_gap_length(const SuspenseContent& content, std::uint16_t level) {
  content.gap_stream[GAP_DURATION_OFFSET] = suspense_rest(suspense_random, level, suspense_gap);
}

// Once idle, the phrase track rests and then plays a newly chosen phrase.
void restart_phrase_track(const SuspenseContent& content, std::uint16_t level) {
  if (phrase_track().wait != 0) return;
  start_track(phrase_track(), content.gap_stream, nullptr);
  choose_phrase(content, level);
}

// Starts the pulse when it is idle; otherwise, on the last tick before each
// of its events, chooses the pulse phrase that follows the current one.
void keep_pulse(const SuspenseContent& content) {
  TrackState& pulse = pulse_track();
  if (pulse.wait == 0) {
    cycle_clock.period = PULSE_PERIOD;
    cycle_clock.countdown = PULSE_START_COUNTDOWN;
    set_pulse_velocity(content, PULSE_VELOCITY_SOFT);
    start_track(pulse, content.pulse_phrases[0], nullptr);
  } else if (pulse.wait == 1) {
    pulse.stream_start = content.pulse_phrases[(static_cast<unsigned>(suspense_random) >> 1) & (PULSE_PHRASE_COUNT - 1)];
  }
}

// Levels 1 to 3: the phrase track alone.
void suspense_low_step(const SuspenseContent& content, std::uint16_t level) {
  if (previous_level >= 4) {
    idle_layers();
    set_pulse_velocity(content, PULSE_VELOCITY_SOFT);
  }
  restart_phrase_track(content, level);
  set_gap_length(content, level);
}

// Levels 4 and 5: the pulse with the CycleClock, and the phrase track (at
// level 5 also the ostinato) in step with it.
void suspense_high_step(const SuspenseContent& content, std::uint16_t level) {
  keep_pulse(content);
  if (cycle_clock.countdown == 0) cycle_clock.countdown = cycle_clock.period;
  --cycle_clock.countdown;
  if (level == SUSPENSE_TOP_LEVEL) {
    if (previous_level != SUSPENSE_TOP_LEVEL) {
      set_pulse_velocity(content, PULSE_VELOCITY_LOUD);
      start_track(ostinato_track(), content.gap_stream, content.ostinato);
      start_track(phrase_track(), content.gap_stream, nullptr);
      // Tracks 1 and 2 rest until the next pulse boundary, the tick on which
      // the countdown reads 1. On the boundary tick itself (countdown 1) the
      // written rule, countdown − 1, would give a rest of 0, which is the
      // end event and would stop both layers for good: there, as when the
      // countdown is 0, the rest is a full period.
      const std::uint16_t countdown = cycle_clock.countdown;
      const std::uint16_t rest = countdown <= 1 ? cycle_clock.period : static_cast<std::uint16_t>(countdown - 1);
      content.gap_stream[GAP_DURATION_OFFSET] = static_cast<std::uint8_t>(rest);
    }
    if (phrase_track().wait == 1) choose_phrase(content, level);
    return;
  }
  if (previous_level == SUSPENSE_TOP_LEVEL) {
    ostinato_track().position = IDLE_STREAM;
    phrase_track().position = IDLE_STREAM;
    set_pulse_velocity(content, PULSE_VELOCITY_SOFT);
  }
  restart_phrase_track(content, level);
  set_gap_length(content, level);
}

}  // namespace

void suspense_random_next() {
  const std::uint32_t sum = std::uint32_t{suspense_random} + SUSPENSE_RANDOM_STEP;
  suspense_random = static_cast<std::uint16_t>((sum & 0xFFFFu) + (sum >> 16));
}

std::uint8_t suspense_rest(std::uint16_t random, std::uint16_t level, std::uint16_t gap) {
  std::uint32_t q = ((random & 0xFFu) + 1u) / std::clamp<std::uint16_t>(level, 1, SUSPENSE_TOP_LEVEL);
  q |= 1u;
  // In 32 bits, so that no gap value wraps round to a short rest.
  std::uint32_t rest = std::uint32_t{GAP_UNIT} * gap + q;
  if (rest > GAP_LIMIT) rest = GAP_LIMIT;
  return static_cast<std::uint8_t>(rest);
}

std::size_t suspense_phrase_index(std::uint16_t random, std::uint16_t level) {
  level = std::clamp<std::uint16_t>(level, 1, SUSPENSE_TOP_LEVEL);
  const unsigned bits = static_cast<unsigned>(random) >> 1;
  if (level == 1) return bits & (LEVEL_1_PHRASE_COUNT - 1);
  return LEVEL_1_PHRASE_COUNT + (level - 2u) * LEVEL_PHRASE_COUNT_EACH + (bits & (LEVEL_PHRASE_COUNT_EACH - 1));
}

void suspense_request(void (*tick_routine)(), std::uint16_t level, std::uint16_t gap) {
  if (level == 0 || gap == 0) {
    // The off request is carried out here rather than by the next tick, so
    // that a piece started right after it is never cut by a late off step.
    // The request is stored first: a tick that comes in between finds it
    // and does the same.
    suspense_level = level;
    suspense_gap = gap;
    const std::uint8_t saved_guard = track_set.guard;
    track_set.guard = GUARD_HELD;
    idle_layers();
    previous_level = 0;
    suspense_active = 0;
    track_set.guard = saved_guard;
    return;
  }
  suspense_tick_routine = tick_routine;
  // The phrase lists and the rest formula go up to level 5 only.
  suspense_level = std::min(level, SUSPENSE_TOP_LEVEL);
  suspense_gap = gap;
  suspense_active = 0xFF;
}

void suspense_tick(const SuspenseContent& content) {
  if (suspense_level == 0 || suspense_gap == 0) {
    suspense_off();
    return;
  }
  // Levels above 5 cannot be requested; should one be stored all the same,
  // it acts as 5 rather than read past the phrase lists.
  const std::uint16_t level = std::min(suspense_level, SUSPENSE_TOP_LEVEL);
  suspense_random_next();
  if (level < 4) {
    suspense_low_step(content, level);
  } else {
    suspense_high_step(content, level);
  }
  previous_level = level;
}

void suspense_off() {
  suspense_active = 0;
  idle_layers();
  previous_level = 0;
}
