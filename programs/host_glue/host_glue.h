#pragma once
// What main() of a sampler hands the host about its program: how to run
// it, how to put its state back, what the export plays and what it looks
// at in the sequencer.

#include <cstddef>
#include <string>
#include <vector>

#include "catalog/start_routines.h"
#include "frontend/export.h"
#include "frontend/pages.h"
#include "host/command_line.h"
#include "mididrv/driver_state.h"
#include "mididrv/sequencer.h"

// The host's AfterTick as the driver's TickWatch.
inline TickWatch tick_watch(const host::AfterTick& after_tick) {
  return {[](void* context) { return (*static_cast<const host::AfterTick*>(context))(); },
          const_cast<host::AfterTick*>(&after_tick)};
}

// Every selection a key starts on the program's title pages, each played
// as its page plays it.
inline std::vector<host::ExportItem> title_page_export_items(const ProgramDescription& program) {
  std::vector<host::ExportItem> items;
  for_each_export_selection(
      program,
      [](const TitlePage& page, int key, void* context) {
        static_cast<std::vector<host::ExportItem>*>(context)->push_back(
            {page.name, key, selection_label(page, key), [&page, key](const host::AfterTick& after_tick) {
               const TickWatch watch = tick_watch(after_tick);
               return play_for_export(page, key, &watch);
             }});
      },
      &items);
  return items;
}

template <class T>
std::span<const std::uint8_t> bytes_of(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

// What the tick reads and writes of the program's state: the TrackSet, the
// tick's routines and their switches, the catalog's clocks, layers and
// requests; the Streams; the seed. What only counts ticks or times the
// system clock (TickCounter, the chain countdown) is left out, as it
// changes nothing the tick sends.
inline host::SequencerView sequencer_view(const ProgramDescription& program) {
  host::SequencerView view;
  view.state.push_back(bytes_of(driver_state.track_set));
#if SAMPLER_HAS_TICK_HOOKS
  view.state.push_back(bytes_of(driver_state.cue_clock_enabled));
  view.state.push_back(bytes_of(driver_state.suspense_active));
  view.state.push_back(bytes_of(driver_state.cue_tick_routine));
  view.state.push_back(bytes_of(driver_state.suspense_tick_routine));
#endif
  view.state.push_back(bytes_of(catalog_state));
  view.streams = program.streams.bytes;
  view.built = program.streams.built;
  view.random_seed = &driver_state.random_seed;
  view.random_step = random_step;
  return view;
}

// The tempo of the Stream the first playing track plays, by the Stream
// compiler's table of each Stream's place and tempo (streams::STREAM_TEMPOS):
// 0 where that Stream has none, -1 when no track plays a Stream of the
// block.
template <class StreamTempos>
int playing_tempo(const ProgramDescription& program, const StreamTempos& tempos) {
  const std::uint8_t* const block = program.streams.bytes.data();
  for (const TrackState& track : driver_state.track_set.tracks) {
    if (track.wait == 0 || track.stream_start < block || track.stream_start >= block + program.streams.bytes.size()) {
      continue;
    }
    const auto offset = static_cast<std::size_t>(track.stream_start - block);
    for (const auto& stream : tempos) {
      if (offset >= stream.begin && offset < stream.end) return static_cast<int>(stream.ticks_per_quarter);
    }
  }
  return -1;
}
