#pragma once
// The frequency of a steady tone, as the synthesizer's tests measure it:
// from its rising zero crossings, each placed between its two frames by a
// straight line, over the stretch from the first to the last.

#include <algorithm>
#include <cmath>
#include <span>

namespace synth_test {

// `samples` at `rate` frames a second; 0 when fewer than two crossings.
// With `hysteresis` (a fraction of the peak) a crossing counts only after
// the tone has gone that far below zero, so that the ripple of a square
// or a filtered wave near zero is not taken for a period.
template <typename T>
double rising_crossings_hz(std::span<const T> samples, double rate, double hysteresis = 0.0) {
  T peak = 0;
  for (const T s : samples) peak = std::max(peak, static_cast<T>(std::fabs(s)));
  const T below = static_cast<T>(-hysteresis) * peak;
  double first = -1.0, last = -1.0;
  int crossings = 0;
  bool armed = hysteresis <= 0.0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i] < below) armed = true;
    if (armed && samples[i - 1] < 0 && samples[i] >= 0) {
      const double at = static_cast<double>(i - 1) + static_cast<double>(samples[i - 1] / (samples[i - 1] - samples[i]));
      if (first < 0.0) first = at;
      last = at;
      ++crossings;
      armed = hysteresis <= 0.0;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

}  // namespace synth_test
