#pragma once
// What tells the two programs' builds of the shared driver apart. Each
// program links its own build of this library, made with exactly one of
// SAMPLER_PROGRAM_A and SAMPLER_PROGRAM_B defined.

#if defined(SAMPLER_PROGRAM_A) == defined(SAMPLER_PROGRAM_B)
#error "build the driver for exactly one program: define SAMPLER_PROGRAM_A or SAMPLER_PROGRAM_B"
#endif

#if defined(SAMPLER_PROGRAM_A)
// sampler_a's sequencer knows the modulation command, the 14-bit pitch-bend
// mode and the TrackState fields that go with it.
#define SAMPLER_HAS_FINE_BEND 1
#else
#define SAMPLER_HAS_FINE_BEND 0
#endif

#if defined(SAMPLER_PROGRAM_B)
// sampler_b's tick also runs the cue clock and the suspense layers.
#define SAMPLER_HAS_TICK_HOOKS 1
#else
#define SAMPLER_HAS_TICK_HOOKS 0
#endif
