#pragma once
// Glyphs of code page 437, the PC's text-mode character set, by the byte a
// screen cell holds: the ones the programs draw with. host/cp437 maps every
// byte to the Unicode character it shows as.

#include <cstdint>

// The double-line frame around the banner.
inline constexpr std::uint8_t GLYPH_DOUBLE_TOP_LEFT = 0xC9;      // ╔
inline constexpr std::uint8_t GLYPH_DOUBLE_TOP_RIGHT = 0xBB;     // ╗
inline constexpr std::uint8_t GLYPH_DOUBLE_BOTTOM_LEFT = 0xC8;   // ╚
inline constexpr std::uint8_t GLYPH_DOUBLE_BOTTOM_RIGHT = 0xBC;  // ╝
inline constexpr std::uint8_t GLYPH_DOUBLE_HORIZONTAL = 0xCD;    // ═
inline constexpr std::uint8_t GLYPH_DOUBLE_VERTICAL = 0xBA;      // ║
// The banner's ornaments around the module's name.
inline constexpr std::uint8_t GLYPH_TRIANGLE_RIGHT = 0x10;  // ►
inline constexpr std::uint8_t GLYPH_TRIANGLE_LEFT = 0x11;   // ◄
inline constexpr std::uint8_t GLYPH_EIGHTH_NOTES = 0x0E;    // ♫
