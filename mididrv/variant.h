#pragma once
// What tells the two programs' builds of the shared driver, catalog and
// front end apart: every difference has a name here, and nothing outside
// this header asks which program is being built. Each program links its own
// build of these libraries, made with exactly one of SAMPLER_PROGRAM_A and
// SAMPLER_PROGRAM_B defined.
//
// The macros are for differences of layout (fields, signatures, tables of
// other sizes), tested with #if; the constants of namespace this_program are for
// the rest, tested with if constexpr or used as values.

#include <cstdint>

#if defined(SAMPLER_PROGRAM_A) == defined(SAMPLER_PROGRAM_B)
#error "build for exactly one program: define SAMPLER_PROGRAM_A or SAMPLER_PROGRAM_B"
#endif

#if defined(SAMPLER_PROGRAM_A)
#define SAMPLER_HAS_FINE_BEND 1
#define SAMPLER_HAS_TICK_HOOKS 0
#define SAMPLER_HAS_START_ARGUMENTS 0
#define SAMPLER_HAS_STATUS_DISPLAYS 0
#define SAMPLER_IDLE_STREAM_CENTRES_PAN 0
#else
#define SAMPLER_HAS_FINE_BEND 0
#define SAMPLER_HAS_TICK_HOOKS 1
#define SAMPLER_HAS_START_ARGUMENTS 1
#define SAMPLER_HAS_STATUS_DISPLAYS 1
#define SAMPLER_IDLE_STREAM_CENTRES_PAN 1
#endif

namespace this_program {

// sampler_a's sequencer knows the modulation command, the 14-bit pitch-bend
// mode and the TrackState fields that go with it (SAMPLER_HAS_FINE_BEND).
inline constexpr bool HAS_FINE_BEND = SAMPLER_HAS_FINE_BEND != 0;
// sampler_b's tick also runs the cue clock and the suspense layers
// (SAMPLER_HAS_TICK_HOOKS).
inline constexpr bool HAS_TICK_HOOKS = SAMPLER_HAS_TICK_HOOKS != 0;
// sampler_b's play_selection hands two further values to the start
// routines: suspense level and gap, mood, tone step
// (SAMPLER_HAS_START_ARGUMENTS).
inline constexpr bool HAS_START_ARGUMENTS = SAMPLER_HAS_START_ARGUMENTS != 0;
// sampler_b's nested pages show a suspense level or a mood
// (SAMPLER_HAS_STATUS_DISPLAYS).
inline constexpr bool HAS_STATUS_DISPLAYS = SAMPLER_HAS_STATUS_DISPLAYS != 0;
// sampler_b's idle Stream also stops the pan slide and centres the pan
// (SAMPLER_IDLE_STREAM_CENTRES_PAN).
inline constexpr bool IDLE_STREAM_CENTRES_PAN = SAMPLER_IDLE_STREAM_CENTRES_PAN != 0;

#if defined(SAMPLER_PROGRAM_A)
// The highest selection number play_selection takes.
inline constexpr std::int16_t SELECTION_LIMIT = 40;
// sampler_b's title pages open nested pages, so Escape on a page goes back
// to "the previous menu" rather than the main one.
inline constexpr bool HAS_NESTED_PAGES = false;
#else
inline constexpr std::int16_t SELECTION_LIMIT = 69;
inline constexpr bool HAS_NESTED_PAGES = true;
#endif

}  // namespace this_program
