#include "synth/module_memory.h"
