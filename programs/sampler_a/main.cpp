// sampler_a: music and sound effects of seven titles for the MT-32.

#include "host/run.h"
#include "program_info.h"

int main(int argc, char** argv) { return host::run_program(argc, argv, program_info()); }
