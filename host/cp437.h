#pragma once
// Code page 437, the PC's text-mode character set, as Unicode: what a cell
// of the text screen shows. 0x00 shows as a blank.

#include <cstdint>
#include <string>

namespace host {

// The Unicode code point that a code page 437 byte shows as.
char32_t cp437_to_unicode(std::uint8_t byte);
// The same, encoded in UTF-8.
std::string cp437_to_utf8(std::uint8_t byte);
// Appends the UTF-8 encoding of `code_point` to `out`.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace host
