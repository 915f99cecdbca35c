#pragma once
// The virtual PC's text screen and keyboard in the user's terminal, drawn
// with ncursesw. The terminal is the machine's key source and the real
// clock's host time, so that an idle machine sleeps in poll(2) on the
// keyboard and wakes as soon as a key comes.
//
// Order of set-up: open() the terminal, build a pc::RealClock on it and
// the machine on that clock, then attach() the machine and make the
// terminal its key source.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/status_line.h"
#include "host/terminal_cells.h"
#include "host/terminal_keys.h"
#include "pc/clock.h"
#include "pc/machine.h"

struct screen;  // ncurses' SCREEN, kept out of this header

namespace host {

class Terminal final : public pc::HostTime, public pc::KeySource {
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

  // The machine whose screen is drawn and whose keyboard gets the keys
  // (null: none); it must stay alive while it is attached.
  void attach(pc::Machine* machine) { machine_ = machine; }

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
  // pc::HostTime: sleeps in poll(2) on standard input until `deadline_ns`,
  // drawing and decoding keys meanwhile; returns early once a key has been
  // typed into the machine or a signal came.
  void wait_until(std::int64_t deadline_ns) override;

  // pc::KeySource: called at every platform call, so cheap: types held-back
  // keys, and at most every INPUT_INTERVAL_NS reads waiting input and
  // redraws what changed.
  void service(pc::Machine& machine) override;
  // pc::KeySource: keys come when the user types them, never on a schedule.
  pc::Ticks next_event() const override { return pc::NEVER; }
  // pc::KeySource: the program found no key; a chance to redraw.
  void empty_poll(pc::Machine& machine) override;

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
  // Types held-back keys into the machine while its buffer has room;
  // true when any was typed.
  bool type_keys();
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
  pc::Machine* machine_ = nullptr;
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
