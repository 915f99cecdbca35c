#include "synth/mt32_model.h"
