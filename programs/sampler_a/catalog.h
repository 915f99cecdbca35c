#pragma once
// sampler_a's PlayTables.

#include "catalog/play_table.h"

// Every stop of the program (selection 0), and the BROSKANDE, IMMERVALE,
// CADROVAN and OLVENSKAR pages.
extern const PlayTable GENERAL_PLAY_TABLE;
extern const PlayTable QUESSARIL_PLAY_TABLE;
extern const PlayTable PERIDANTH_PLAY_TABLE;
extern const PlayTable TALMERAN_PLAY_TABLE;
