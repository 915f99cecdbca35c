// The workbench's picture of a sound: its envelope (peak and RMS level
// over time) above its spectrogram, on one time axis, with the moment the
// key was let go marked. Always PICTURE_WIDTH × PICTURE_HEIGHT, so that a
// folder of them compares at a glance; tools/README.md shows the layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/timbre_render.h"

namespace tools {

inline constexpr int PICTURE_WIDTH = 1024;
inline constexpr int PICTURE_HEIGHT = 640;

struct Picture {
  int width = PICTURE_WIDTH;
  int height = PICTURE_HEIGHT;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, three bytes a pixel
};

// `caption` is written across the top (in capitals); `key` is marked on
// the frequency axis at its equal-tempered pitch (A4 = 440 Hz).
Picture draw_picture(const BenchSound& sound, int key, const std::string& caption);

// Writes the picture as an 8-bit RGB PNG; throws std::runtime_error
// naming the file when it cannot.
void write_png(const std::string& path, const Picture& picture);

}  // namespace tools
