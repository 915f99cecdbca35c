// sampler_a: music and sound effects of seven titles for the MT-32.

#include "host/run.h"
#include "host_glue.h"
#include "program.h"

namespace {
int run_sampler_a() { return program_main(SAMPLER_A); }
void reset_sampler_a() { reset_program_state(SAMPLER_A); }
std::vector<host::ExportItem> sampler_a_export_items() { return title_page_export_items(SAMPLER_A); }
host::SequencerView sampler_a_sequencer() { return sequencer_view(SAMPLER_A); }
}  // namespace

int main(int argc, char** argv) {
  const host::ProgramInfo program{"sampler_a", "A music and sound-effects sampler for the Roland MT-32 (seven titles)",
                                  run_sampler_a, reset_sampler_a, sampler_a_export_items, "F1-F7", {},
                                  sampler_a_sequencer};
  return host::run_program(argc, argv, program);
}
