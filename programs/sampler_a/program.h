#pragma once
// sampler_a as the front end runs it: its main menu, its seven title pages
// and its Streams.

#include "frontend/pages.h"

extern const ProgramDescription SAMPLER_A;
