#pragma once
// sampler_b's catalog: its three PlayTables, the Streams of its suspense
// layers, and the cue clock of ZORATHEL's mood themes.

#include "catalog/play_table.h"
#include "catalog/suspense.h"

// The NIMBERGAST page and its suspense page, and the program's final stop
// at exit (selection 0).
extern const PlayTable NIMBERGAST_PLAY_TABLE;
extern const PlayTable WELKARINE_PLAY_TABLE;
// The ZORATHEL page and its mood page.
extern const PlayTable ZORATHEL_PLAY_TABLE;

// What the suspense layers of NIMBERGAST entry 44 play: the gap, the four
// pulse phrases, the 48 level phrases and the ostinato.
extern const SuspenseContent NIMBERGAST_SUSPENSE;

// cue_tick over ZORATHEL's CUE_TABLE: the mood routines of its cue-able
// pieces 30 to 47 and the sections of piece 47. The ZORATHEL page installs
// it as cue_tick_routine when it loads its bank. Tick only.
void zorathel_cue_tick();
