// sampler_b: music and sound effects of three titles for the MT-32, with
// layered suspense music and alien themes whose mood changes as they play.

#include "host/run.h"
#include "program_info.h"

int main(int argc, char** argv) { return host::run_program(argc, argv, program_info()); }
