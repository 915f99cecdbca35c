#pragma once
// The virtual PC's text screen and keyboard in the user's terminal, drawn
// with ncursesw. The terminal is a key source of the host's turns, where it
// reads what was typed, types it and draws the screen; and the real clock's
// host time, so that an idle machine sleeps in poll(2) on the keyboard and
// wakes for a turn as soon as a key comes.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/key_source.h"
#include "host/status_line.h"
#include "host/terminal_cells.h"
#include "host/terminal_keys.h"
#include "pc/bios.h"
#include "pc/clock.h"

struct screen;  // ncurses' SCREEN, kept out of this header

namespace host {

class Terminal final : public pc::HostTime, public KeySource {
 public:
  // Takes over the terminal (standard input and output) with ncursesw and
  // sets a UTF-8 character type when the environment gives none. A terminal
  // error when either is not a terminal or curses cannot start.
  // Curses puts its own handlers on SIGINT and SIGTERM where they are still
  // the defaults, so the host installs its handlers after this.
  static Result<std::unique_ptr<Terminal>> open();
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Leaves curses mode and puts the terminal back as it was. Idempotent;
  // afterwards nothing is drawn and no key is read.
  void restore();
  // For a crash or signal handler: resets the attributes, shows the
  // cursor, leaves the alternate screen and puts back the terminal modes,
  // with write(2) of sequences prepared by open() and tcsetattr(3) only,
  // which are async-signal-safe. Does nothing when no terminal is open.
  static void emergency_restore();
  // For a stop (Ctrl+Z): gives the terminal back as restore() does, until
  // resume() takes it again and redraws it whole. Each does nothing unless
  // the other came before (or open(), for suspend()).
  void suspend();
  void resume();

  // pc::HostTime: the steady clock, in nanoseconds.
  std::int64_t now_ns() override;
  // pc::HostTime: sleeps in poll(2) on standard input until `deadline_ns`;
  // returns early when input waits (or, unread, still waits), when a
  // signal came, or when the screen is due to be drawn again, so that the
  // machine gives the host its turn.
  void wait_until(std::int64_t deadline_ns) override;

  // KeySource: types held-back keys; at service points, and otherwise at
  // most every INPUT_INTERVAL_NS, reads waiting input and redraws what
  // changed. Asks for a turn every INPUT_INTERVAL_NS of the machine's time
  // (at every platform call while keys are held back for room).
  void turn(const pc::Turn& turn, pc::TurnReply& reply) override;
  // After the run: the screen as it was last drawn is gone; nothing is
  // drawn any more.
  void detach() { screen_shown_ = nullptr; }

  // Who acts on Alt+1 ... Alt+9 (toggle the muting of that part) and
  // Alt+0 (clear every mute): the host, never the program, which takes no
  // such keys. Without one they are typed like any key.
  void set_mute_handler(std::function<void(int part)> handler) { mute_ = std::move(handler); }

  // What the status line and the meters under the PC's screen show, asked
  // whenever the terminal may redraw; without one the rows stay empty.
  void set_status_source(std::function<StatusView()> source) { status_ = std::move(source); }

  // Shows a notice of the host's (a destination that went away) on the row
  // below the PC's screen, where the terminal has one; the host also prints
  // it when the terminal is given back.
  void show_notice(const std::string& text);
  // Whether a notice with this text has been drawn whole on a row below
  // the PC's screen: a terminal of 25 rows has no such row.
  bool notice_seen(const std::string& text) const;

  // How often service() looks at the terminal, and the shortest time
  // between two redraws (about 30 a second).
  static constexpr std::int64_t INPUT_INTERVAL_NS = 4'000'000;
  static constexpr pc::Ticks INPUT_INTERVAL_TICKS = pc::us_to_ticks(INPUT_INTERVAL_NS / 1000);
  static constexpr std::int64_t REDRAW_INTERVAL_NS = 33'000'000;

 private:
  // How colours reach the terminal: 16 colours, 8 colours with bold for
  // the bright foregrounds, or none.
  enum class Palette { sixteen, eight, mono };

  Terminal() = default;
  // Nothing once curses runs, else why it cannot.
  std::optional<HostError> start();
  void load_key_sequences();
  // Hands the keys just decoded to the mute handler or holds them for
  // typing.
  void hold_decoded();
  void prepare_emergency_sequences();
  // Reads what standard input holds, waiting at most `timeout_ns`; false
  // when poll(2) was interrupted by a signal.
  bool read_input(std::int64_t timeout_ns);
  // Types held-back keys into `keyboard` while it has room.
  void type_keys(pc::KeyBuffer& keyboard);
  // When wait_until() must return at the latest for the next redraw or
  // key timeout, as the last turn left things.
  std::int64_t next_wake_ns(std::int64_t now_ns) const;
  // Whether the picture is out of date at `now_ns`.
  bool needs_redraw(std::int64_t now_ns) const;
  void redraw_if_due(std::int64_t now_ns);
  void draw(std::int64_t now_ns);
  void check_size();
  void draw_notice();
  // The rows under the PC's screen as they would be drawn now.
  std::vector<BelowRow> below_rows() const;
  void draw_below(const std::vector<BelowRow>& rows);
  void set_cursor_visible(bool visible);
  int pair_of(int foreground, int background) const;

  struct screen* screen_ = nullptr;
  bool active_ = false;
  bool suspended_ = false;
  bool input_open_ = true;
  const pc::TextScreen* screen_shown_ = nullptr;  // the machine's screen, from the turns
  std::int64_t wake_ns_ = INT64_MAX;
  bool input_waiting_ = false;  // wait_until() saw input that no turn has read yet
  Palette palette_ = Palette::mono;
  KeyDecoder decoder_;
  std::vector<std::uint16_t> decoded_;
  std::deque<std::uint16_t> held_keys_;
  ShownScreen shown_;
  int rows_ = 0;
  int columns_ = 0;
  bool too_small_ = false;
  bool size_changed_ = true;
  std::uint64_t drawn_version_ = 0;
  bool drawn_blink_ = true;
  int drawn_cursor_ = -2;  // row × 80 + column, -1 hidden, -2 never drawn
  int cursor_visibility_ = -1;
  std::string notice_;
  bool notice_drawn_ = true;
  std::vector<std::string> notices_seen_;
  std::int64_t next_input_ns_ = 0;
  std::int64_t next_redraw_ns_ = 0;
  std::function<void(int)> mute_;
  std::function<StatusView()> status_;
  std::vector<BelowRow> drawn_below_;
};

}  // namespace host
