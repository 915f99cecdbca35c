// sampler_a: music and sound effects of seven titles for the MT-32.

#include "frontend/pages.h"
#include "host/run.h"

int main(int argc, char** argv) {
  const host::ProgramInfo program{"sampler_a", "A music and sound-effects sampler for the Roland MT-32 (seven titles)",
                                  "0.1.0", program_main};
  return host::run_program(argc, argv, program);
}
