#include "tools/codegen.h"

#include <cstdio>

namespace tools {

namespace {

const char* const PREAMBLE = "// Generated at build time from the content text. Do not edit.\n";

void append_bytes(std::string& out, const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end) {
  char hex[8];
  for (std::size_t i = begin; i < end; ++i) {
    if ((i - begin) % 16 == 0) out += "   ";
    std::snprintf(hex, sizeof hex, " 0x%02X,", bytes[i]);
    out += hex;
    if ((i - begin) % 16 == 15 || i + 1 == end) out += "\n";
  }
}

}  // namespace

GeneratedFiles generate_stream_files(const StreamBlock& block, const std::string& include_name) {
  GeneratedFiles files;
  std::string& h = files.header;
  h += PREAMBLE;
  h += "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace streams {\n\n";
  h += "// All Streams of the program, in one block that run-time code may write.\n";
  h += "inline constexpr std::size_t BLOCK_SIZE = " + std::to_string(block.bytes.size()) + ";\n";
  h += "extern std::uint8_t block[BLOCK_SIZE];\n";
  h += "// The block as built, to put it back before a new run.\n";
  h += "extern const std::uint8_t BUILT_BLOCK[BLOCK_SIZE];\n";
  for (const auto& stream : block.streams) {
    const std::string name = position_symbol(stream);
    h += "\n// " + stream.name + " (" + stream.pos.file_name() + ":" + std::to_string(stream.pos.line) + ")\n";
    h += "inline constexpr std::uint8_t* " + name + " = block + " + std::to_string(stream.begin) + ";\n";
    h += "inline constexpr std::size_t " + name + "_SIZE = " + std::to_string(stream.end - stream.begin) + ";\n";
    if (stream.declared_length_ticks) {
      h += "inline constexpr unsigned " + name + "_LENGTH_TICKS = " + std::to_string(*stream.declared_length_ticks) + ";\n";
    }
    for (const auto& label : stream.labels) {
      h += "inline constexpr std::uint8_t* " + position_symbol(stream, label) + " = block + " +
           std::to_string(label.offset) + ";  // byte " + std::to_string(label.offset - stream.begin) + "\n";
    }
  }
  h += "\n// Each Stream's place in the block and the tempo its notes are written in\n";
  h += "// (ticks per quarter note, 0 for none), for tools that count bars.\n";
  h += "struct StreamTempo {\n  std::size_t begin;\n  std::size_t end;\n  unsigned ticks_per_quarter;\n};\n";
  h += "inline constexpr StreamTempo STREAM_TEMPOS[] = {\n";
  for (const auto& stream : block.streams) {
    h += "    {" + std::to_string(stream.begin) + ", " + std::to_string(stream.end) + ", " +
         std::to_string(stream.tempo.value_or(0)) + "},  // " + stream.name + "\n";
  }
  h += "};\n";
  h += "\n}  // namespace streams\n";

  std::string& c = files.source;
  c += PREAMBLE;
  c += "#include \"" + include_name + "\"\n\nnamespace streams {\n\n";
  for (const char* definition : {"std::uint8_t block[BLOCK_SIZE]", "const std::uint8_t BUILT_BLOCK[BLOCK_SIZE]"}) {
    c += std::string(definition) + " = {\n";
    for (const auto& stream : block.streams) {
      c += "    // " + stream.name + "\n";
      append_bytes(c, block.bytes, stream.begin, stream.end);
    }
    c += "};\n\n";
  }
  c += "}  // namespace streams\n";
  return files;
}

GeneratedFiles generate_bank_files(const std::vector<CompiledBank>& banks, bool with_display_data_set,
                                   const std::string& include_name) {
  GeneratedFiles files;
  std::string& h = files.header;
  std::string& c = files.source;
  h += PREAMBLE;
  h += "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace banks {\n";
  c += PREAMBLE;
  c += "#include \"" + include_name + "\"\n\nnamespace banks {\n";
  auto add = [&](const std::string& name, const std::string& comment, const std::vector<std::uint8_t>& bytes) {
    h += "\n// " + comment + "\n";
    h += "extern const std::uint8_t " + name + "[];\n";
    h += "inline constexpr std::size_t " + name + "_SIZE = " + std::to_string(bytes.size()) + ";\n";
    c += "\nconst std::uint8_t " + name + "[] = {\n";
    append_bytes(c, bytes, 0, bytes.size());
    c += "};\n";
  };
  for (const auto& bank : banks) {
    add(bank.title + "_BANK",
        "Timbre bank of " + bank.title + ": " + std::to_string(bank.bodies) + " bodies, " +
            std::to_string(bank.patches.size()) + " patches, " + std::to_string(bank.timbre_names.size()) + " timbres",
        bank.bytes);
  }
  if (with_display_data_set) add("DISPLAY_DATA_SET", "The maker's text for the module's display", display_data_set());
  h += "\n}  // namespace banks\n";
  c += "\n}  // namespace banks\n";
  return files;
}

}  // namespace tools
