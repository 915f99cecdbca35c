#include "synth/synthesizer.h"
