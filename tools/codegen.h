// Writing compiled content as C++ for the programs to link.
#pragma once

#include <string>
#include <vector>

#include "tools/bank_compiler.h"
#include "tools/stream_block.h"

namespace tools {

struct GeneratedFiles {
  std::string header;
  std::string source;
};

// namespace streams: BLOCK_SIZE, the writable `block`, and for every Stream
// NAME a position NAME, its size NAME_SIZE, its declared length
// NAME_LENGTH_TICKS (when declared) and a position NAME_AT_LABEL for each
// label. `include_name` is how the source includes the header.
GeneratedFiles generate_stream_files(const StreamBlock& block, const std::string& include_name);

// namespace banks: TITLE_BANK and TITLE_BANK_SIZE per title, and
// DISPLAY_DATA_SET with DISPLAY_DATA_SET_SIZE when asked for.
GeneratedFiles generate_bank_files(const std::vector<CompiledBank>& banks, bool with_display_data_set,
                                   const std::string& include_name);

}  // namespace tools
