/*
 * Hands the host a positional ProgramInfo record whose callbacks are wrappers that take no
 * arguments and bind SAMPLER_A to the shared front-end functions, the tempo one adding the Stream
 * tempos, so the initialisers must keep the record's field order.
 */
#include "program_info.h"

#include "content/streams.h"
#include "host_glue.h"
#include "program.h"

namespace {
int run_sampler_a() { return program_main(SAMPLER_A); }
void reset_sampler_a() { reset_program_state(SAMPLER_A); }
std::vector<host::ExportItem> sampler_a_export_items() { return title_page_export_items(SAMPLER_A); }
host::SequencerView sampler_a_sequencer() { return sequencer_view(SAMPLER_A); }
int sampler_a_tempo() { return playing_tempo(SAMPLER_A, streams::STREAM_TEMPOS); }
}  // namespace

host::ProgramInfo program_info() {
  return {"sampler_a",      "A music and sound-effects sampler for the Roland MT-32 (seven titles)",
          run_sampler_a,    reset_sampler_a,
          sampler_a_export_items, "F1-F7",
          {},               sampler_a_sequencer,
          sampler_a_tempo};
}
