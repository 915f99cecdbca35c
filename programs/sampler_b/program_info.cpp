#include "program_info.h"

#include <string>

#include "content/streams.h"
#include "host_glue.h"
#include "program.h"

namespace {
int run_sampler_b() { return program_main(SAMPLER_B); }
void reset_sampler_b() { reset_program_state(SAMPLER_B); }

// The label of a nested page's key, without the mood page's box beside it.
std::string nested_label(const TitlePage& page, int key) {
  const std::string label = selection_label(page, key);
  return label.substr(0, label.find("  "));
}

// "F4 Arming Screen Music": the key on a nested page, then its label. Appended piece
// by piece: g++ 12 warns of an overlap (-Wrestrict) it imagines in
// `"F" + std::to_string(key)` once optimised.
std::string nested_key_label(const TitlePage& page, int key) {
  std::string text = "F";
  text += std::to_string(key);
  text += ' ';
  text += nested_label(page, key);
  return text;
}

// The title pages' selections, then what the two nested pages play: each
// suspense level and the suspense page's pieces (under NIMBERGAST's F2),
// each alien theme in each mood (under ZORATHEL's F2). A nested item's
// label begins with the key that plays it on the nested page.
std::vector<host::ExportItem> sampler_b_export_items() {
  std::vector<host::ExportItem> items = title_page_export_items(SAMPLER_B);
  const TitlePage& nimbergast = NIMBERGAST_TITLE_PAGE;
  const TitlePage& zorathel = ZORATHEL_TITLE_PAGE;
  const std::string nimbergast_name = nimbergast.name;
  const std::string zorathel_name = zorathel.name;
  for (std::uint16_t level = 1; level <= 5; ++level) {
    items.push_back({nimbergast_name, 2, "Suspense Music Level " + std::to_string(level),
                     [level](const host::AfterTick& after_tick) {
                       const TickWatch watch = tick_watch(after_tick);
                       return play_suspense_level_for_export(level, &watch);
                     }});
  }
  for (int key = 4; key <= 8; ++key) {
    items.push_back({nimbergast_name, 2, nested_key_label(SUSPENSE_TITLE_PAGE, key),
                     [key](const host::AfterTick& after_tick) {
                       const TickWatch watch = tick_watch(after_tick);
                       return play_suspense_key_for_export(key, &watch);
                     }});
  }
  for (int key = 1; key <= 8; ++key) {
    const std::string label = nested_key_label(MOOD_TITLE_PAGE, key);
    const auto theme = [key](bool mood_up) {
      return [key, mood_up](const host::AfterTick& after_tick) {
        const TickWatch watch = tick_watch(after_tick);
        return play_mood_key_for_export(key, mood_up, &watch);
      };
    };
    if (key == 8) {
      items.push_back({zorathel_name, 2, label, theme(false)});
      continue;
    }
    items.push_back({zorathel_name, 2, label + " Mood Down", theme(false)});
    items.push_back({zorathel_name, 2, label + " Mood Up", theme(true)});
  }
  return items;
}
host::SequencerView sampler_b_sequencer() { return sequencer_view(SAMPLER_B); }
int sampler_b_tempo() { return playing_tempo(SAMPLER_B, streams::STREAM_TEMPOS); }
}  // namespace

host::ProgramInfo program_info() {
  return {"sampler_b",
          "A music and sound-effects sampler for the Roland MT-32 (three titles, with "
          "suspense levels and alien moods)",
          run_sampler_b,
          reset_sampler_b,
          sampler_b_export_items,
          "F1-F3",
          {
              {"NIMBERGAST, F2", "the suspense page:"},
              {"  F1", "the layered suspense music on (at level 3) or off"},
              {"  F2, F3", "raise or lower its level, from 1 to 5"},
              {"  F4-F8", "play the page's other pieces"},
              {"ZORATHEL, F2", "the alien themes:"},
              {"  F1-F7", "start a theme"},
              {"  - and +", "lower or raise its mood, on the theme's next bar"},
              {"  F8", "play a theme that has no moods"},
          },
          sampler_b_sequencer,
          sampler_b_tempo};
}
