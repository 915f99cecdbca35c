/*
 * Paints one stereo sound into an RGB pixel buffer and writes such a buffer as a PNG. draw_picture
 * makes a Canvas and hands it in turn to the functions for the envelope, the spectrogram, the time
 * axis, the key mark and the key-up line; later paint covers earlier, so the order matters. They
 * agree on positions through the layout constants, and on time through a frame count that
 * draw_picture works out once. Levels become rows or colours through decibels, envelope_y and
 * heat; frequencies become rows through spectrum_row and its inverse, row_hz.
 */
#include "tools/timbre_picture.h"

#include <fftw3.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace tools {

namespace {

// The layout, in pixels (see tools/README.md).
constexpr int PLOT_LEFT = 64;
constexpr int PLOT_RIGHT = 960;  // one past the last column
// 896 columns, shared by both panels, so that a column stands for the same stretch of the sound in
// each.
constexpr int PLOT_WIDTH = PLOT_RIGHT - PLOT_LEFT;
constexpr int TITLE_TOP = 4;
constexpr int ENVELOPE_TOP = 36;
constexpr int ENVELOPE_BOTTOM = 196;  // one past the last row
constexpr int SPECTRUM_TOP = 216;
constexpr int SPECTRUM_BOTTOM = 596;
constexpr int BAR_LEFT = 976;
constexpr int BAR_RIGHT = 988;

// The envelope's scale and the spectrogram's, in dB below full scale.
constexpr double ENVELOPE_FLOOR_DB = -72.0;
// The floor is a whole number of steps down, so the last of the seven grid lines falls on it.
constexpr double ENVELOPE_STEP_DB = 12.0;
// A lone partial at full level, in the middle of the stereo field, peaks
// near the top of the spectrogram's scale.
constexpr double SPECTRUM_TOP_DB = -12.0;
constexpr double SPECTRUM_FLOOR_DB = -108.0;
constexpr double SPECTRUM_STEP_DB = 24.0;
constexpr double LOWEST_HZ = 20.0;
constexpr double HIGHEST_HZ = 16'000.0;  // the engine's Nyquist frequency
// Each must lie between LOWEST_HZ and HIGHEST_HZ: draw_spectrogram limits the tick's row at the
// bottom of the panel but not at the top.
constexpr std::array<double, 10> FREQUENCY_TICKS{20, 50, 100, 200, 500, 1000, 2000, 5000, 10'000, 16'000};

// Each column of the spectrogram is the spectrum of a Hann window around
// its time, padded to twice its length for a smoother picture: 64 ms, or
// for a sound shorter than about half a second 32 ms, and shorter than a
// quarter 16 ms, so that a short one is not smeared across the picture.
constexpr std::size_t LONGEST_WINDOW = 2048;
// Reached from LONGEST_WINDOW by halving (2048, 1024, 512), so the two must differ by a power of
// two or the window would end up shorter than this.
constexpr std::size_t SHORTEST_WINDOW = 512;
// The RMS level is taken over at least 10 ms, however short a column is.
constexpr std::size_t SHORTEST_RMS = BENCH_SAMPLE_RATE / 100;

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour BACKGROUND{20, 20, 24};
constexpr Colour PANEL{8, 8, 12};
constexpr Colour GRID{46, 46, 54};
constexpr Colour FRAME{140, 140, 150};
constexpr Colour TEXT{220, 220, 225};
constexpr Colour PEAK{62, 102, 150};
constexpr Colour RMS{125, 195, 255};
constexpr Colour KEY_UP{255, 255, 255};
constexpr Colour KEY_MARK{0, 230, 200};

// A 5 × 7 font: each glyph is seven rows, the top first, bit 4 the
// leftmost pixel. Letters are capitals only; lower case is drawn as them.
struct Glyph {
  char c;
  std::array<std::uint8_t, 7> rows;
};
constexpr Glyph FONT[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},                      {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},                   {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},          {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'=', {0, 0, 0x1F, 0, 0x1F, 0, 0}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},             {'\'', {0x0C, 0x04, 0x08, 0, 0, 0, 0}},
    {'"', {0x0A, 0x0A, 0, 0, 0, 0, 0}},                {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},
    {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}}, {'*', {0, 0x04, 0x15, 0x0E, 0x15, 0x04, 0}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}}, {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
};

// Looks the character up in capitals; one without a glyph is drawn as '?'. The cast to unsigned
// char is needed because toupper is undefined for negative values, which a plain char can hold.
const Glyph& glyph(char c) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : FONT) {
    if (g.c == upper) return g;
  }
  for (const Glyph& g : FONT) {
    if (g.c == '?') return g;
  }
  return FONT[0];
}

// Owns the pixels while the picture is drawn. Shapes and text all end in set(), which drops what
// falls outside, so callers may draw over the edge without checking.
class Canvas {
 public:
  Canvas() : picture_{PICTURE_WIDTH, PICTURE_HEIGHT, std::vector<std::uint8_t>(3 * PICTURE_WIDTH * PICTURE_HEIGHT)} {
    fill(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT, BACKGROUND);
  }

  void set(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= PICTURE_WIDTH || y >= PICTURE_HEIGHT) return;
    // Pixels lie row by row, three bytes each: (2, 1) starts at 3 * (1 * 1024 + 2) = 3078. The
    // casts come after the range check, so a negative coordinate cannot wrap round.
    const auto at = 3 * (static_cast<std::size_t>(y) * PICTURE_WIDTH + static_cast<std::size_t>(x));
    picture_.rgb[at] = c.r;
    picture_.rgb[at + 1] = c.g;
    picture_.rgb[at + 2] = c.b;
  }
  // The rectangle from (x0, y0) up to, not including, (x1, y1).
  void fill(int x0, int y0, int x1, int y1, Colour c) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) set(x, y, c);
    }
  }
  void frame(int x0, int y0, int x1, int y1, Colour c) {
    // The line runs just outside the rectangle, so framing a panel last covers none of its
    // contents. The top and bottom strokes are a pixel longer at each end and so take the corners.
    fill(x0 - 1, y0 - 1, x1 + 1, y0, c);
    fill(x0 - 1, y1, x1 + 1, y1 + 1, c);
    fill(x0 - 1, y0, x0, y1, c);
    fill(x1, y0, x1 + 1, y1, c);
  }
  // Text with its top left corner at (x, y); returns its width.
  int text(int x, int y, const std::string& s, Colour c, int scale = 1) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const Glyph& g = glyph(s[i]);
      // Each character takes six pixels: five of glyph and one of gap.
      const int left = x + static_cast<int>(i) * 6 * scale;
      for (int row = 0; row < 7; ++row) {
        for (int column = 0; column < 5; ++column) {
          // Column 0 tests bit 4, column 4 tests bit 0; a set bit becomes a square of scale ×
          // scale pixels.
          if (g.rows[static_cast<std::size_t>(row)] & (0x10 >> column)) {
            fill(left + column * scale, y + row * scale, left + (column + 1) * scale, y + (row + 1) * scale, c);
          }
        }
      }
    }
    return text_width(s, scale);
  }
  static int text_width(const std::string& s, int scale = 1) {
    // The gap after the last character is not counted: "KEY UP" is 6 * 6 - 1 = 35 pixels wide, or
    // 70 at scale 2. Without the test an empty string would measure -1.
    return s.empty() ? 0 : (static_cast<int>(s.size()) * 6 - 1) * scale;
  }
  void text_right(int right, int y, const std::string& s, Colour c) { text(right - text_width(s), y, s, c); }
  void text_centred(int centre, int y, const std::string& s, Colour c) { text(centre - text_width(s) / 2, y, s, c); }

  // Moves the pixels out, so it must be the last call: set() checks against the picture's size,
  // not the vector's, and would write into an emptied buffer.
  Picture take() { return std::move(picture_); }

 private:
  Picture picture_;
};

// The colour of a level from 0 (the floor) to 1 (full scale): black
// through violet, red and orange to pale yellow.
Colour heat(double x) {
  constexpr std::array<std::array<double, 3>, 5> STOPS{
      {{0, 0, 4}, {87, 16, 110}, {188, 55, 84}, {249, 142, 9}, {252, 255, 164}}};
  // Now 0 to 4, the whole part choosing a pair of stops and the fraction the mix. A level of 0.625
  // becomes 2.5, halfway from {188, 55, 84} to {249, 142, 9}, which rounds to {219, 99, 47}.
  x = std::clamp(x, 0.0, 1.0) * (STOPS.size() - 1);
  // Held to the last pair, so that level 1 reads stop 3 with a fraction of 1 and not a stop past
  // the end.
  const auto i = std::min(static_cast<std::size_t>(x), STOPS.size() - 2);
  const double f = x - static_cast<double>(i);
  auto mix = [&](std::size_t k) {
    return static_cast<std::uint8_t>(std::lround(STOPS[i][k] + f * (STOPS[i + 1][k] - STOPS[i][k])));
  };
  return {mix(0), mix(1), mix(2)};
}

// Silence gets a finite value far below both floors, so that comparing, scaling and clamping need
// no case for minus infinity. An amplitude of 0.5 gives about -6.
double decibels(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -1000.0; }

std::string number_text(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// From 1000 up only whole thousands are shown exactly, as in FREQUENCY_TICKS; 1500 would be
// rounded to a whole number of K.
std::string hertz_text(double hz) { return hz >= 1000.0 ? number_text(hz / 1000.0, 0) + "K" : number_text(hz, 0); }

int envelope_y(double db) {
  // Both numbers are negative, so 0 dB gives 0 and the floor gives 1. Levels above full scale stay
  // on the top row. For -36 dB, 0.5 * 159 rounds to 80, which is row 116.
  const double x = std::clamp(db / ENVELOPE_FLOOR_DB, 0.0, 1.0);
  return ENVELOPE_TOP + static_cast<int>(std::lround(x * (ENVELOPE_BOTTOM - ENVELOPE_TOP - 1)));
}

// Row of a frequency on the log axis; the top row is HIGHEST_HZ.
double spectrum_row(double hz) {
  // An octave is always about 39 rows, and 1000 Hz falls near row 157.6. LOWEST_HZ itself gives
  // 380, one past the last row, so a caller that can pass it must limit the result.
  return (SPECTRUM_BOTTOM - SPECTRUM_TOP) * std::log(HIGHEST_HZ / hz) / std::log(HIGHEST_HZ / LOWEST_HZ);
}
double row_hz(double row) {
  return HIGHEST_HZ * std::exp(-row / (SPECTRUM_BOTTOM - SPECTRUM_TOP) * std::log(HIGHEST_HZ / LOWEST_HZ));
}

// Seconds between time ticks: ten at most across the sound.
double time_step(double seconds) {
  // In rising order, so the first that fits is the finest: for 3 seconds 0.25 would give 12 steps,
  // so 0.5 is taken. Above 200 seconds the last is used although it gives more than ten.
  constexpr std::array<double, 12> STEPS{0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 20};
  for (const double step : STEPS) {
    if (seconds / step <= 10.0) return step;
  }
  return STEPS.back();
}

int step_decimals(double step) {
  if (step >= 1.0) return 0;
  // One decimal is enough if ten times the step is whole, as for 0.2; 0.25 and 0.05 need two. The
  // tolerance allows for steps that binary fractions cannot hold exactly.
  return std::fabs(step * 10.0 - std::round(step * 10.0)) < 1e-9 ? 1 : 2;
}

// The column of a time, `at` from 0 (the start) to 1 (the end).
int time_x(double at) { return PLOT_LEFT + std::clamp(static_cast<int>(std::lround(at * PLOT_WIDTH)), 0, PLOT_WIDTH - 1); }

void draw_envelope(Canvas& canvas, const BenchSound& sound, std::size_t frames, double seconds, double step) {
  canvas.fill(PLOT_LEFT, ENVELOPE_TOP, PLOT_RIGHT, ENVELOPE_BOTTOM, PANEL);
  // Each tick is multiplied out rather than added up, so errors do not grow, and the small margin
  // keeps a tick that falls right at the end.
  for (int k = 0; k * step <= seconds + 1e-9; ++k) {
    const int x = time_x(k * step / seconds);
    canvas.fill(x, ENVELOPE_TOP, x + 1, ENVELOPE_BOTTOM, GRID);
  }
  for (double db = 0.0; db >= ENVELOPE_FLOOR_DB; db -= ENVELOPE_STEP_DB) {
    const int y = envelope_y(db);
    canvas.fill(PLOT_LEFT, y, PLOT_RIGHT, y + 1, GRID);
    canvas.fill(PLOT_LEFT - 4, y, PLOT_LEFT - 1, y + 1, FRAME);
    // Three rows up, so that the middle of the seven-row digits is level with the line.
    canvas.text_right(PLOT_LEFT - 7, y - 3, number_text(db, 0), TEXT);
  }
  // Sums of squares, for the RMS level of any stretch.
  std::vector<double> energy(sound.left.size() + 1, 0.0);
  for (std::size_t i = 0; i < sound.left.size(); ++i) {
    const double l = sound.left[i], r = sound.right[i];
    // energy[i] is the sum over the frames before i, so any stretch costs one subtraction. The
    // halves average the two channels' power: equal channels read as one of them would, a single
    // sounding channel 3 dB less. Both channels must be equally long.
    energy[i + 1] = energy[i] + 0.5 * (l * l + r * r);
  }
  const std::size_t n = sound.left.size();
  for (int column = 0; column < PLOT_WIDTH; ++column) {
    // Scaling the column number this way leaves no gaps: with 89600 frames, column 0 takes frames
    // 0 to 99 and column 1 takes 100 to 199.
    const std::size_t begin = static_cast<std::size_t>(column) * frames / PLOT_WIDTH;
    // A sound with fewer frames than columns still gets one frame in each, and neighbouring
    // columns then repeat it.
    const std::size_t end = std::max(begin + 1, static_cast<std::size_t>(column + 1) * frames / PLOT_WIDTH);
    double peak = 0.0;
    // Held to the real length, because `frames` is 1 for an empty sound.
    for (std::size_t i = begin; i < std::min(end, n); ++i) {
      peak = std::max({peak, static_cast<double>(std::fabs(sound.left[i])), static_cast<double>(std::fabs(sound.right[i]))});
    }
    // The RMS stretch may be wider than the column, since over a few samples it would follow the
    // wave itself. The peak keeps to the column's own frames.
    const std::size_t span = std::max(end - begin, SHORTEST_RMS);
    const std::size_t centre = (begin + end) / 2;
    // Subtracting no more than `centre` keeps the unsigned value from wrapping at the start of the
    // sound, where the stretch begins at 0 and keeps its full span. At the end it is cut short,
    // and the mean is taken over the frames left.
    const std::size_t from = std::min(n, centre - std::min(centre, span / 2));
    const std::size_t to = std::min(n, from + span);
    const double rms = to > from ? std::sqrt((energy[to] - energy[from]) / static_cast<double>(to - from)) : 0.0;
    const int x = PLOT_LEFT + column;
    // The level is tested first because envelope_y clamps: without the test silence would still
    // paint the bottom row. The peak goes before the RMS, which is painted over its lower part.
    if (decibels(peak) > ENVELOPE_FLOOR_DB) canvas.fill(x, envelope_y(decibels(peak)), x + 1, ENVELOPE_BOTTOM, PEAK);
    if (decibels(rms) > ENVELOPE_FLOOR_DB) canvas.fill(x, envelope_y(decibels(rms)), x + 1, ENVELOPE_BOTTOM, RMS);
  }
  canvas.frame(PLOT_LEFT, ENVELOPE_TOP, PLOT_RIGHT, ENVELOPE_BOTTOM, FRAME);
  canvas.text(8, ENVELOPE_TOP - 12, "DBFS", TEXT);
  // The legend, in the top right corner.
  int x = PLOT_RIGHT - 92;
  canvas.fill(x, ENVELOPE_TOP + 4, x + 7, ENVELOPE_TOP + 11, PEAK);
  // Moves on past the swatch, the word and a gap: 868 + 10 + 23 + 12 = 913.
  x += 10 + canvas.text(x + 10, ENVELOPE_TOP + 4, "PEAK", TEXT) + 12;
  canvas.fill(x, ENVELOPE_TOP + 4, x + 7, ENVELOPE_TOP + 11, RMS);
  canvas.text(x + 10, ENVELOPE_TOP + 4, "RMS", TEXT);
}

void draw_spectrogram(Canvas& canvas, const BenchSound& sound, std::size_t frames) {
  const int rows = SPECTRUM_BOTTOM - SPECTRUM_TOP;
  std::size_t window_size = LONGEST_WINDOW;
  while (window_size > SHORTEST_WINDOW && 8 * window_size > frames) window_size /= 2;
  // The window has been halved until eight of them fit in the sound or the shortest is reached:
  // 2048 from 16384 frames up, 1024 from 8192, else 512. The other half of the transform stays
  // zero.
  const std::size_t transform = 2 * window_size;
  // Each row takes the strongest bin between its edges, or between the
  // two bins around its centre where it is narrower than a bin.
  const double bin_hz = static_cast<double>(BENCH_SAMPLE_RATE) / static_cast<double>(transform);
  std::vector<std::array<double, 2>> row_bins(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    // Edges are kept in bins, not Hz. Rows run downwards in frequency, so a row's lower edge is
    // where the next row begins.
    row_bins[static_cast<std::size_t>(row)] = {row_hz(row + 1.0) / bin_hz, row_hz(row) / bin_hz};
  }
  std::vector<double> window(window_size);
  double window_sum = 0.0;
  for (std::size_t i = 0; i < window_size; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / static_cast<double>(window_size));
    // A sine of amplitude A on a bin comes out of the transform as about A * window_sum / 2; the
    // level below is divided by this to get A back whatever the window's size.
    window_sum += window[i];
  }
  const std::size_t bins = transform / 2 + 1;
  // FFTW's own allocator gives the alignment its fast code wants; such memory must go back through
  // fftwf_free.
  float* in = fftwf_alloc_real(transform);
  fftwf_complex* out = fftwf_alloc_complex(bins);
  // Planned once for these two buffers and run for each column and channel. FFTW_ESTIMATE leaves
  // the buffers alone while planning; a measuring flag would overwrite them.
  const fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(transform), in, out, FFTW_ESTIMATE);
  std::vector<double> power(bins);
  const std::size_t n = sound.left.size();
  for (int column = 0; column < PLOT_WIDTH; ++column) {
    // The middle of the column's stretch, signed because the window around it reaches before frame
    // 0 at the start of the sound.
    const auto centre = static_cast<long long>((2 * static_cast<std::size_t>(column) + 1) * frames / (2 * PLOT_WIDTH));
    std::fill(power.begin(), power.end(), 0.0);
    // Each channel is transformed by itself and the powers averaged. Mixing the samples first
    // would let parts in opposite phase cancel and vanish from the picture.
    for (const std::vector<float>* channel : {&sound.left, &sound.right}) {
      std::fill_n(in, transform, 0.0f);
      for (std::size_t i = 0; i < window_size; ++i) {
        const long long at = centre - static_cast<long long>(window_size / 2) + static_cast<long long>(i);
        // Frames before the start or past the end stay at the zero just filled in, so they count
        // as silence.
        if (at >= 0 && static_cast<std::size_t>(at) < n) {
          in[i] = static_cast<float>(window[i] * (*channel)[static_cast<std::size_t>(at)]);
        }
      }
      fftwf_execute(plan);
      for (std::size_t b = 0; b < bins; ++b) power[b] += 0.5 * (out[b][0] * out[b][0] + out[b][1] * out[b][1]);
    }
    for (int row = 0; row < rows; ++row) {
      const auto [low, high] = row_bins[static_cast<std::size_t>(row)];
      double p = 0.0;
      // True when at least two whole bins lie in the row. Edges 10.2 and 12.7 take the stronger of
      // bins 11 and 12; edges 10.2 and 11.5 hold only bin 11 and go to the other branch.
      if (std::floor(high) > std::ceil(low)) {
        for (auto b = static_cast<std::size_t>(std::ceil(low)); b <= static_cast<std::size_t>(std::floor(high)); ++b) {
          // The strongest, not the mean, so that a narrow partial keeps its level among empty
          // neighbours.
          p = std::max(p, power[std::min(b, bins - 1)]);
        }
      } else {
        const double middle = 0.5 * (low + high);
        // Leaves room for b + 1. With edges 10.2 and 11.5 the middle is 10.85, giving 0.15 of bin
        // 10 and 0.85 of bin 11, so narrow low rows blend smoothly instead of repeating a bin.
        const auto b = std::min(static_cast<std::size_t>(middle), bins - 2);
        const double f = middle - static_cast<double>(b);
        p = (1.0 - f) * power[b] + f * power[b + 1];
      }
      // A sine at full scale reads 0 dB.
      const double db = decibels(2.0 * std::sqrt(p) / window_sum);
      // -60 dB lies halfway, 48 of 96 dB, and gets the middle colour; heat() clamps levels beyond
      // either end.
      canvas.set(PLOT_LEFT + column, SPECTRUM_TOP + row,
                 heat((db - SPECTRUM_FLOOR_DB) / (SPECTRUM_TOP_DB - SPECTRUM_FLOOR_DB)));
    }
  }
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);

  canvas.frame(PLOT_LEFT, SPECTRUM_TOP, PLOT_RIGHT, SPECTRUM_BOTTOM, FRAME);
  canvas.text(8, SPECTRUM_TOP - 12, "HZ", TEXT);
  for (const double hz : FREQUENCY_TICKS) {
    // The 20 Hz tick works out at row 380 and is pulled up to 379, the last one in the panel.
    const int y = SPECTRUM_TOP + std::min(rows - 1, static_cast<int>(std::lround(spectrum_row(hz))));
    canvas.fill(PLOT_LEFT - 4, y, PLOT_LEFT - 1, y + 1, FRAME);
    canvas.text_right(PLOT_LEFT - 10, y - 3, hertz_text(hz), TEXT);
  }
  // The colour scale.
  for (int y = SPECTRUM_TOP; y < SPECTRUM_BOTTOM; ++y) {
    // Divided by rows - 1 so that the top row is exactly 1 and the bottom row exactly 0, matching
    // the labels' rows below.
    const double x = 1.0 - static_cast<double>(y - SPECTRUM_TOP) / (rows - 1);
    canvas.fill(BAR_LEFT, y, BAR_RIGHT, y + 1, heat(x));
  }
  canvas.frame(BAR_LEFT, SPECTRUM_TOP, BAR_RIGHT, SPECTRUM_BOTTOM, FRAME);
  canvas.text(BAR_LEFT, SPECTRUM_TOP - 12, "DB", TEXT);
  for (double db = SPECTRUM_TOP_DB; db >= SPECTRUM_FLOOR_DB; db -= SPECTRUM_STEP_DB) {
    const double x = (SPECTRUM_TOP_DB - db) / (SPECTRUM_TOP_DB - SPECTRUM_FLOOR_DB);
    const int y = SPECTRUM_TOP + static_cast<int>(std::lround(x * (rows - 1)));
    canvas.fill(BAR_RIGHT + 1, y, BAR_RIGHT + 4, y + 1, FRAME);
    canvas.text(BAR_RIGHT + 6, y - 3, number_text(db, 0), TEXT);
  }
}

void draw_time_axis(Canvas& canvas, double seconds, double step) {
  for (int k = 0;; ++k) {
    const double t = k * step;
    // The same limit and step as the envelope's vertical grid, so each label stands under a grid
    // line.
    if (t > seconds + 1e-9) break;
    const int x = time_x(t / seconds);
    canvas.fill(x, ENVELOPE_BOTTOM + 1, x + 1, ENVELOPE_BOTTOM + 4, FRAME);
    canvas.fill(x, SPECTRUM_BOTTOM + 1, x + 1, SPECTRUM_BOTTOM + 5, FRAME);
    canvas.text_centred(x, SPECTRUM_BOTTOM + 8, number_text(t, step_decimals(step)), TEXT);
  }
  canvas.text_centred((PLOT_LEFT + PLOT_RIGHT) / 2, SPECTRUM_BOTTOM + 24, "TIME (S)", TEXT);
}

// A dashed line down both panels where the key was let go.
void draw_key_up(Canvas& canvas, double at) {
  const int x = time_x(at);
  for (const auto& [top, bottom] : {std::pair{ENVELOPE_TOP, ENVELOPE_BOTTOM}, std::pair{SPECTRUM_TOP, SPECTRUM_BOTTOM}}) {
    for (int y = top; y < bottom; ++y) {
      // Three pixels on and three off, counted from each panel's top.
      if ((y - top) % 6 < 3) canvas.set(x, y, KEY_UP);
    }
  }
  const std::string label = "KEY UP";
  const int width = Canvas::text_width(label);
  // Beside the line, on the side with room, below the legend.
  const int left = x + 4 + width < PLOT_RIGHT ? x + 4 : x - 4 - width;
  canvas.text(left, ENVELOPE_TOP + 16, label, KEY_UP);
}

void draw_key_mark(Canvas& canvas, int key) {
  const double hz = 440.0 * std::exp2((key - 69) / 12.0);
  // Keys 15 and below lie under 20 Hz and get no mark. This test also keeps the row inside the
  // panel, as nothing limits it afterwards.
  if (hz < LOWEST_HZ || hz > HIGHEST_HZ) return;
  const int y = SPECTRUM_TOP + static_cast<int>(std::lround(spectrum_row(hz)));
  // Columns of 7, 5, 3 and 1 pixels make an arrowhead pointing at the plot, in the space between
  // the frequency labels and their tick marks.
  for (int d = 0; d < 4; ++d) canvas.fill(PLOT_LEFT - 8 + d, y - 3 + d, PLOT_LEFT - 7 + d, y + 4 - d, KEY_MARK);
}

}  // namespace

Picture draw_picture(const BenchSound& sound, int key, const std::string& caption) {
  Canvas canvas;
  // At least one, so that an empty sound divides by no zero and gives an empty picture.
  const std::size_t frames = std::max<std::size_t>(sound.left.size(), 1);
  const double seconds = static_cast<double>(frames) / BENCH_SAMPLE_RATE;
  // Double size if it fits with 8 pixels free on each side, which holds up to 84 characters. A
  // caption too long even at single size is cut off at the picture's edge.
  const int scale = Canvas::text_width(caption, 2) <= PICTURE_WIDTH - 16 ? 2 : 1;
  canvas.text(8, TITLE_TOP + (scale == 2 ? 0 : 4), caption, TEXT, scale);
  const double step = time_step(seconds);
  draw_envelope(canvas, sound, frames, seconds, step);
  draw_spectrogram(canvas, sound, frames);
  draw_time_axis(canvas, seconds, step);
  draw_key_mark(canvas, key);
  // The release as a share of the whole sound; time_x keeps it on the last column if the sound
  // ends there.
  draw_key_up(canvas, static_cast<double>(sound.release_frame) / static_cast<double>(frames));
  return canvas.take();
}

void write_png(const std::string& path, const Picture& picture) {
  // libpng's simplified interface needs the structure zeroed before the version and the size are
  // set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  // The zero row stride means rows packed without padding, top row first, as Picture holds them;
  // rgb must have width * height * 3 bytes.
  if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr)) {
    const std::string why = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot write " + path + ": " + why);
  }
}

}  // namespace tools
