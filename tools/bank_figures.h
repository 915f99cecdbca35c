// The published figures of every title's bank: what the bank compiler
// holds a program's banks to when asked to check them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/stream_block.h"

namespace tools {

// How a title's 20-character display text is made from its name.
enum class DisplayRule {
  CentredMixedCase,  // the name in mixed case, centred with blanks
  Centred,           // the name, centred with blanks
  Filling,           // the name, filling all 20 characters
  OneTrailingBlank,  // the name, then one blank
  BetweenSlashes,    // "////", the name, "////"
};

struct TitleFigures {
  std::string_view title;
  Dialect program;
  long bodies;
  long bank_bytes;  // terminators and list end included
  long patches;
  std::uint8_t reverb_mode;
  std::uint8_t reverb_time;
  std::uint8_t reverb_level;
  std::array<std::uint8_t, 9> partial_reserve;
  std::array<std::uint8_t, 9> midi_channels;  // stored values
  DisplayRule display;
  std::vector<std::string_view> timbre_names;  // memory timbre 0 first, unpadded

  // The 23 system-area bytes the bank must send.
  std::vector<std::uint8_t> system_bytes() const;
};

const TitleFigures* find_title_figures(std::string_view title);

// Why a display text breaks the title's rule, or nothing if it keeps it.
std::optional<std::string> display_rule_problem(const TitleFigures& figures, const std::string& display);

}  // namespace tools
