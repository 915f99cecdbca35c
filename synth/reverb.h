#pragma once
// The module's one reverb for the whole mix, set by the system area's
// reverb mode, time and level. Room, hall and plate are early reflections
// and a feedback delay network: four all-pass diffusers per side, then a
// line with twelve taps per side spread from the pre-delay over the first
// 20 to 70 ms, whose sum is the early sound and also what feeds eight delay
// lines mixed by an orthogonal (Hadamard) matrix, each with a gain and a
// low-pass in its loop that give the decay time at low frequencies and a
// shorter one at 5 kHz. The early sound starts right after the pre-delay
// and lasts until the network's own echoes are dense, so the tail builds
// up without a gap and without new rises. The left and right outputs take
// their own taps and the lines with two orthogonal sign patterns, so they
// are decorrelated. Tap delay is two delay lines in a ping-pong loop fed
// with the send's two sides summed: discrete echoes, alternately on the
// left and the right, each 0.55 of the one before (-5.2 dB), slightly
// darker each time.
//
// Every call comes from the thread that renders. The delay lines are sized
// at construction for its sample rate; nothing allocates afterwards.

#include <array>
#include <cstddef>
#include <vector>

namespace synth {

inline constexpr int REVERB_ROOM = 0;
inline constexpr int REVERB_HALL = 1;
inline constexpr int REVERB_PLATE = 2;
inline constexpr int REVERB_TAP_DELAY = 3;
inline constexpr int REVERB_MODES = 4;
inline constexpr int REVERB_TIMES = 8;   // time 0..7, short to long
inline constexpr int REVERB_LEVELS = 8;  // level 0 (no wet at all) .. 7

// The decay time (RT60 at low frequencies, in seconds) of room, hall and
// plate by reverb time 0..7. At 5 kHz the decay is shorter: 0.45 of it in
// the room, 0.55 in the hall, 0.85 on the bright plate.
inline constexpr float REVERB_RT60_SECONDS[3][REVERB_TIMES] = {
    {0.20f, 0.28f, 0.38f, 0.50f, 0.65f, 0.85f, 1.10f, 1.40f},  // room
    {0.30f, 0.50f, 0.80f, 1.20f, 1.70f, 2.30f, 3.00f, 4.00f},  // hall
    {0.30f, 0.44f, 0.60f, 0.90f, 1.30f, 1.80f, 2.40f, 3.20f},  // plate
};
// The tap delay's echo spacing by reverb time 0..7, in milliseconds: the
// first echo (left) comes this long after the sound, the next (right)
// twice as long, and so on.
inline constexpr float REVERB_TAP_SPACING_MS[REVERB_TIMES] = {50, 75, 100, 130, 165, 205, 250, 300};
// Each echo of the tap delay against the one before (at low frequencies).
inline constexpr float REVERB_TAP_FEEDBACK = 0.55f;
// The wet level: at level 7 and time 5 every mode gives about -10 dB of
// the power of a steady noise sent (both sides together; a longer time
// gives more, up to about -8 dB); level L gives L/7 of level 7's
// amplitude, and level 0 nothing at all.

class Reverb {
 public:
  // A reverb at `sample_rate` frames a second (32 kHz inside the module,
  // any other rate works alike), set to the module's power-on reverb:
  // room, time 5, level 3.
  explicit Reverb(int sample_rate);
  // The delays point into the reverb's own storage: it moves, a copy
  // would share it.
  Reverb(const Reverb&) = delete;
  Reverb& operator=(const Reverb&) = delete;
  Reverb(Reverb&&) = default;
  Reverb& operator=(Reverb&&) = default;

  // The system area's reverb mode (REVERB_ROOM..REVERB_TAP_DELAY), time
  // (0..7) and level (0..7); values outside are clamped. While the reverb
  // sounds, a new level ramps in over 20 ms and a new time in a room, hall
  // or plate glides over about 10 ms; a new mode, or a new time of the tap
  // delay, fades the old tail out over 20 ms and starts the new setting
  // empty, its send faded in over 20 ms.
  void set(int mode, int time, int level);
  // Silences the tail at once, as after a reset; keeps the setting.
  void clear();

  // Adds the wet sound of `frames` frames of the send (the sum of every
  // voice whose reverb switch is on) to `out_left` and `out_right`, which
  // hold the dry mix or whatever the caller wants mixed with it. The send
  // and the outputs may not overlap. Once the send is silent and the tail
  // has died away (to exact zeros), it adds nothing and costs next to
  // nothing until the send sounds again.
  void process(const float* send_left, const float* send_right, float* out_left, float* out_right,
               std::size_t frames);

 private:
  static constexpr std::size_t LINES = 8;
  static constexpr std::size_t DIFFUSERS = 4;
  static constexpr std::size_t EARLY_TAPS = 12;  // each side's early reflections
  static constexpr std::size_t CHUNK = 32;  // the most frames processed as one block

  // A delay of `length` samples over its share of the storage.
  struct Delay {
    float* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 1;
    std::size_t pos = 0;
    // The sample that went in `length` samples ago, and the one going in.
    float front() const { return buffer[pos]; }
    void push(float in) {
      buffer[pos] = in;
      if (++pos == length) pos = 0;
    }
    float tick(float in) {
      const float out = front();
      push(in);
      return out;
    }
    // The next `n` samples out (n <= length), and then the `n` going in.
    void read(float* out, std::size_t n) const;
    void write(const float* in, std::size_t n);
  };
  // A line read at several delays at once: a ring whose size is a power
  // of two, so that a tap's position wraps with a mask.
  struct Taps {
    float* buffer = nullptr;
    std::size_t mask = 0;
    std::size_t pos = 0;  // where the next sample goes in
  };
  // A Schroeder all-pass: flat magnitude, smeared phase. Runs in place.
  struct Diffuser {
    Delay delay;
    void run(float* x, std::size_t frames, float g);
  };

  // Whether the setting asked for needs other delay lengths than the one
  // the network is built for.
  bool needs_restructure() const;
  // The lengths, coefficients and gains of the setting asked for, on an
  // empty network.
  void restructure();
  // Empties every delay line and filter.
  void clear_state();
  // The loop gains, low-pass coefficients and early taps' gains the
  // current time asks for.
  void loop_targets();
  void process_network(const float* in_left, const float* in_right, float* out_left, float* out_right,
                       std::size_t frames);
  void process_taps(const float* in_left, const float* in_right, float* out_left, float* out_right,
                    std::size_t frames);

  int sample_rate_;
  std::vector<float> storage_;
  std::array<Delay, LINES> lines_;
  std::array<Taps, 2> early_;
  // Each side's early taps: their delays (from the diffusers' output) and
  // gains, which glide toward a new time like the loop's.
  std::array<std::array<std::size_t, EARLY_TAPS>, 2> early_delay_{};
  std::array<std::array<float, EARLY_TAPS>, 2> early_gain_{}, early_gain_target_{};
  std::array<std::array<Diffuser, DIFFUSERS>, 2> diffusers_;
  std::array<Delay, 2> taps_;

  // The setting asked for, and the one the network is built for.
  int mode_ = REVERB_ROOM, time_ = 5, level_ = 3;
  int built_mode_ = REVERB_ROOM, built_time_ = 5;
  bool idle_ = true;  // nothing in the delay lines: a setting applies at once
  // How long the send has been silent, and how long the network's output
  // has stayed below hearing since its diffusers emptied; once that covers
  // its longest delay (settle_frames_), the network is empty. The
  // diffusers are empty once the send has been silent for
  // diffuser_settle_frames_.
  std::size_t silent_frames_ = 0, quiet_frames_ = 0;
  std::size_t settle_frames_ = 1, diffuser_settle_frames_ = 1;

  // Per line: the loop's gain and low-pass coefficient, and its memory.
  std::array<float, LINES> gain_{}, gain_target_{};
  std::array<float, LINES> damp_{}, damp_target_{};
  std::array<float, LINES> lowpass_{};
  float diffusion_ = 0.6f;
  std::size_t block_ = CHUNK;  // frames a block: no more than the shortest line

  // The tap delay's low-pass in each path of its loop, and their memory.
  float tap_damp_ = 0;
  std::array<float, 2> tap_lowpass_{};

  // The wet gain, ramping linearly toward its target.
  float wet_ = 0, wet_target_ = 0, wet_step_ = 0;
  // The gain on the send, which ramps up from 0 when the network starts
  // empty in the middle of a sound (after a new mode, or from level 0), so
  // that its first echo does not start with a jump.
  float in_ = 1, in_step_ = 0;
  bool fresh_ = true;  // nothing sent since construction or clear()
};

}  // namespace synth
