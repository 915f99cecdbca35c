// sampler_a: music and sound effects of seven titles for the MT-32.

#include "host/run.h"
#include "program.h"

namespace {
int run_sampler_a() { return program_main(SAMPLER_A); }
void reset_sampler_a() { reset_program_state(SAMPLER_A); }
}  // namespace

int main(int argc, char** argv) {
  const host::ProgramInfo program{"sampler_a", "A music and sound-effects sampler for the Roland MT-32 (seven titles)",
                                  run_sampler_a, reset_sampler_a};
  return host::run_program(argc, argv, program);
}
