/*
 * Runs a curses screen on the user's terminal and turns the bytes typed there into BIOS key words.
 * turn() drives it: it types held keys, reads standard input through decoder_ into held_keys_,
 * redraws what is out of date and leaves in wake_ns_ the time by which wait_until() must hand
 * control back. draw() records what it showed in shown_ and the drawn_ fields, which
 * needs_redraw() compares with the present state. open() has to succeed first, since it also fills
 * the globals that emergency_restore() reads from a signal handler. active_ and g_open change
 * together as the terminal is taken, given back, suspended and resumed.
 */
#include "host/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "host/cp437.h"

// Function forms only: the curses macros (erase, clear, move, ...) would
// clash with the standard library's members of the same names.
#define NCURSES_NOMACROS 1
// Has to be defined before curses.h is included, or cchar_t, setcchar() and mvwadd_wch(), which
// draw() uses, may not be declared.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace host {

namespace {

// What emergency_restore() writes and puts back. Filled by open() while
// nothing else runs, read by a signal handler.
char g_reset_sequence[256];
// The sequence is stored without a terminating zero, so this length has to go with it.
std::size_t g_reset_length = 0;
termios g_saved_modes{};
volatile std::sig_atomic_t g_open = 0;

// A terminfo string capability, or empty when the terminal has none.
std::string_view capability(const char* name) {
  // Works only once newterm() has loaded the terminal's description. tigetstr() gives null for an
  // absent capability and (char*)-1 for a name that is not a string capability; both become an
  // empty view.
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(static_cast<std::intptr_t>(-1))) return {};
  return value;
}

// The character type of the environment, or C.UTF-8 when that is not UTF-8:
// without it the wide characters of the box and music glyphs do not show.
void set_utf8_locale() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  if (chosen != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A deadline already past becomes a zero wait, because ppoll() and nanosleep() reject negative
// times. 1'500'000'000 ns gives 1 s and 500'000'000 ns.
timespec duration_of(std::int64_t ns) {
  if (ns < 0) ns = 0;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return ts;
}

constexpr int NO_CURSOR = -1;

}  // namespace

Result<std::unique_ptr<Terminal>> Terminal::open() {
  if (isatty(STDIN_FILENO) == 0) return HostError{HostError::Kind::terminal, "standard input is not a terminal"};
  if (isatty(STDOUT_FILENO) == 0) return HostError{HostError::Kind::terminal, "standard output is not a terminal"};
  // The constructor is private, so std::make_unique cannot call it. If start() fails, the
  // destructor finds active_ false and leaves curses alone.
  std::unique_ptr<Terminal> terminal(new Terminal());
  if (auto error = terminal->start()) return std::move(*error);
  return terminal;
}

std::optional<HostError> Terminal::start() {
  set_utf8_locale();
  // Taken before newterm(), which changes the modes; emergency_restore() puts these back. The
  // locale above also has to be set first, as curses goes by it when it writes wide characters.
  tcgetattr(STDIN_FILENO, &g_saved_modes);
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    return HostError{HostError::Kind::terminal,
                     std::string("cannot start curses on this terminal (TERM=") + (term ? term : "") + ")"};
  }
  set_term(screen_);
  if (capability("cup").empty()) {
    // A terminal that cannot place the cursor would show the screen as one
    // long line.
    const char* term = std::getenv("TERM");
    endwin();
    delscreen(screen_);
    // open() now destroys the object, and the destructor would otherwise free the screen a second
    // time.
    screen_ = nullptr;
    return HostError{HostError::Kind::terminal,
                     std::string("this terminal (TERM=") + (term ? term : "") + ") cannot place the cursor"};
  }
  // cbreak, not raw: Ctrl+C still raises SIGINT, which ends the run.
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Keys are read from standard input directly, not by curses; curses must
  // not hold back its output when it sees input waiting.
  typeahead(-1);
  // Lets curses leave the terminal's cursor where wmove() put it, which is how draw() shows the
  // PC's cursor.
  leaveok(stdscr, FALSE);
  if (has_colors() && start_color() == OK) {
    // Pair 0 is reserved by curses, so 16 × 8 combinations use pairs 1 to 128 and need 129; 8 × 8
    // need 65.
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
      palette_ = Palette::sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 65) {
      palette_ = Palette::eight;
    }
  }
  if (palette_ != Palette::mono) {
    const int foregrounds = palette_ == Palette::sixteen ? 16 : 8;
    for (int fg = 0; fg < foregrounds; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        // Pairs are numbered by PC colours but filled with terminal colours: foreground 14 on
        // background 1 is pair 1 + 14 × 8 + 1 = 114, holding ANSI colour 11 on 4.
        init_pair(static_cast<short>(pair_of(fg, bg)), static_cast<short>(ansi_colour(fg)),
                  static_cast<short>(ansi_colour(bg)));
      }
    }
  }
  load_key_sequences();
  prepare_emergency_sequences();
  active_ = true;
  // Set after the reset sequence is complete, so that a signal handler does not write a half-built
  // one.
  g_open = 1;
  // rows_ and columns_ start at 0, so the first size read counts as a change.
  check_size();
  return std::nullopt;
}

void Terminal::load_key_sequences() {
  // The terminal's own function keys, where they differ from the sequences
  // the decoder knows anyway.
  for (int number = 1; number <= 12; ++number) {
    const std::string name = "kf" + std::to_string(number);
    const std::string_view bytes = capability(name.c_str());
    if (!bytes.empty()) decoder_.add_sequence(std::string(bytes), function_key_word(number, Modifier::none));
  }
}

// Done ahead of time because looking up capabilities and building strings is not allowed in a
// signal handler. Missing capabilities for attributes and cursor get the common ANSI sequences;
// without rmcup there is no alternate screen to leave.
void Terminal::prepare_emergency_sequences() {
  std::string reset;
  const std::string_view attributes_off = capability("sgr0");
  const std::string_view cursor_normal = capability("cnorm");
  const std::string_view leave_alternate = capability("rmcup");
  reset += attributes_off.empty() ? std::string_view("\033[0m") : attributes_off;
  reset += cursor_normal.empty() ? std::string_view("\033[?25h") : cursor_normal;
  reset += leave_alternate;
  reset += "\r\n";
  g_reset_length = std::min(reset.size(), sizeof g_reset_sequence);
  std::memcpy(g_reset_sequence, reset.data(), g_reset_length);
}

Terminal::~Terminal() {
  restore();
  if (screen_ != nullptr) delscreen(screen_);
}

void Terminal::restore() {
  if (!active_) return;
  active_ = false;
  g_open = 0;
  endwin();
  std::fflush(stdout);
}

void Terminal::suspend() {
  if (!active_) return;
  restore();
  // Set only when the terminal was active, so resume() cannot take back one that restore() gave up
  // for good.
  suspended_ = true;
}

void Terminal::resume() {
  if (!suspended_) return;
  suspended_ = false;
  active_ = true;
  g_open = 1;
  // The first update after endwin() puts the terminal back in curses mode;
  // what the shell left on it meanwhile is cleared and everything drawn
  // afresh, whatever the size now is.
  size_changed_ = true;
  // Matches neither 0 nor 1, so the next set_cursor_visible() calls curs_set() whatever was set
  // before endwin().
  cursor_visibility_ = -1;
  // Makes the redraw due at once, even within REDRAW_INTERVAL_NS of the last one.
  next_redraw_ns_ = 0;
  if (screen_shown_ != nullptr) {
    redraw_if_due(monotonic_ns());
  } else {
    doupdate();
  }
}

void Terminal::emergency_restore() {
  if (g_open == 0) return;
  std::size_t written = 0;
  while (written < g_reset_length) {
    const ssize_t n = write(STDOUT_FILENO, g_reset_sequence + written, g_reset_length - written);
    if (n <= 0) {
      // write() may be interrupted or take only part of the bytes. Any other failure ends the
      // loop, but the terminal modes are still put back below.
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
}

std::int64_t Terminal::now_ns() { return monotonic_ns(); }

void Terminal::wait_until(std::int64_t deadline_ns) {
  const std::int64_t now = monotonic_ns();
  if (!active_) {
    const timespec ts = duration_of(deadline_ns - now);
    nanosleep(&ts, nullptr);
    return;
  }
  // Keys are waiting for room in the BIOS buffer, so the machine goes on at once and can take some
  // out.
  if (!held_keys_.empty()) return;
  const timespec ts = duration_of(std::min(deadline_ns, wake_ns_) - now);
  if (!input_open_) {
    nanosleep(&ts, nullptr);
    return;
  }
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  // Only notes the input; the next turn() reads it. A hang-up also counts here, and read_input()
  // sorts that out.
  if (ppoll(&fd, 1, &ts, nullptr) > 0) input_waiting_ = true;
}

// NO_DEADLINE is the largest value, so each std::min() can only bring the wake time forward. The
// size notice does not blink, hence no blink wake while the terminal is too small.
std::int64_t Terminal::next_wake_ns(std::int64_t now_ns) const {
  std::int64_t wake = decoder_.deadline_ns();
  if (needs_redraw(now_ns)) wake = std::min(wake, next_redraw_ns_);
  if (shown_.blinking() && !too_small_) wake = std::min(wake, next_blink_change_ns(now_ns));
  return wake;
}

void Terminal::turn(const pc::Turn& turn, pc::TurnReply& reply) {
  // Remembered even while suspended, so that resume() has a screen to redraw.
  screen_shown_ = &turn.screen;
  type_keys(turn.keyboard);
  if (active_) {
    const std::int64_t now = monotonic_ns();
    const bool service_point = turn.kind != pc::TurnKind::due;
    if (input_waiting_ || now >= next_input_ns_ || (service_point && now >= wake_ns_)) {
      next_input_ns_ = now + INPUT_INTERVAL_NS;
      input_waiting_ = false;
      read_input(0);
      // read_input() has already held the keys it left here; without this they would be typed
      // twice.
      decoded_.clear();
      decoder_.expire(now, decoded_);
      hold_decoded();
      type_keys(turn.keyboard);
      redraw_if_due(now);
    }
    wake_ns_ = next_wake_ns(now);
  }
  // An idle machine sleeps in wait_until(), which wakes for input itself.
  ask_poll_at(reply, held_keys_.empty() ? turn.now + INPUT_INTERVAL_TICKS : turn.now);
}

bool Terminal::read_input(std::int64_t timeout_ns) {
  const timespec ts = duration_of(timeout_ns);
  if (!input_open_) {
    if (timeout_ns > 0 && nanosleep(&ts, nullptr) != 0 && errno == EINTR) return false;
    return true;
  }
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  const int ready = ppoll(&fd, 1, &ts, nullptr);
  if (ready < 0) return errno != EINTR;
  if (ready == 0) return true;
  if ((fd.revents & POLLIN) == 0) {
    // Hung up or in error with nothing to read: stop listening to it.
    input_open_ = false;
    return true;
  }
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0) return errno != EINTR;
  // End of file keeps poll() reporting readable input, so wait_until() would return at once each
  // time if input_open_ stayed true.
  if (n == 0) {
    input_open_ = false;
    return true;
  }
  decoded_.clear();
  decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), monotonic_ns(), decoded_);
  hold_decoded();
  return true;
}

void Terminal::hold_decoded() {
  for (const std::uint16_t key : decoded_) {
    // With a handler set, 0x7A00 (Alt+3) calls mute_(3) and does not reach the program.
    if (const auto part = alt_digit_part(key); part && mute_) {
      mute_(*part);
    } else {
      held_keys_.push_back(key);
    }
  }
}

void Terminal::type_keys(pc::KeyBuffer& keyboard) {
  // A full BIOS buffer would drop keys; they wait here until there is room.
  while (!held_keys_.empty() && keyboard.push(held_keys_.front())) held_keys_.pop_front();
}

int Terminal::pair_of(int foreground, int background) const { return 1 + foreground * 8 + background; }

namespace {
// A position off the screen means a hidden cursor. Row 12, column 40 gives 12 × 80 + 40 = 1000.
int cursor_cell(const pc::TextScreen& screen) {
  if (screen.cursor_row >= pc::SCREEN_ROWS || screen.cursor_column >= pc::SCREEN_COLUMNS) return NO_CURSOR;
  return screen.cursor_row * pc::SCREEN_COLUMNS + screen.cursor_column;
}
}  // namespace

bool Terminal::needs_redraw(std::int64_t now_ns) const {
  if (screen_shown_ == nullptr) return false;
  // Tested before too_small_, because only draw() re-evaluates that flag, and it does so after a
  // change of size.
  if (size_changed_) return true;
  if (too_small_) return false;
  const pc::TextScreen& screen = *screen_shown_;
  return screen.version != drawn_version_ || cursor_cell(screen) != drawn_cursor_ || !notice_drawn_ ||
         (shown_.blinking() && blink_shown(now_ns) != drawn_blink_) || below_rows() != drawn_below_;
}

void Terminal::redraw_if_due(std::int64_t now_ns) {
  if (!active_ || screen_shown_ == nullptr) return;
  check_size();
  if (now_ns < next_redraw_ns_ || !needs_redraw(now_ns)) return;
  draw(now_ns);
  // Changes made before this time are not lost: needs_redraw() still finds them by comparison.
  next_redraw_ns_ = now_ns + REDRAW_INTERVAL_NS;
}

void Terminal::check_size() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (size.ws_row == rows_ && size.ws_col == columns_) return;
  rows_ = size.ws_row;
  columns_ = size.ws_col;
  resizeterm(rows_, columns_);
  size_changed_ = true;
}

void Terminal::set_cursor_visible(bool visible) {
  const int wanted = visible ? 1 : 0;
  if (cursor_visibility_ == wanted) return;
  curs_set(wanted);
  cursor_visibility_ = wanted;
}

void Terminal::draw_notice() {
  werase(stdscr);
  const std::vector<std::string> lines = size_notice_lines(columns_, rows_);
  for (std::size_t i = 0; i < lines.size(); ++i) mvwaddnstr(stdscr, static_cast<int>(i), 0, lines[i].c_str(), columns_);
  set_cursor_visible(false);
  wnoutrefresh(stdscr);
  doupdate();
}

void Terminal::show_notice(const std::string& text) {
  notice_ = text;
  // Forces a redraw of the rows below even when the text equals the previous notice.
  notice_drawn_ = false;
}

bool Terminal::notice_seen(const std::string& text) const {
  return std::find(notices_seen_.begin(), notices_seen_.end(), text) != notices_seen_.end();
}

std::vector<BelowRow> Terminal::below_rows() const {
  const StatusView view = status_ ? status_() : StatusView{};
  if (!status_ && notice_.empty()) return {};
  return below_screen_rows(view, notice_, columns_, rows_ - pc::SCREEN_ROWS);
}

void Terminal::draw_below(const std::vector<BelowRow>& rows) {
  // Set even if no row has space for the notice; otherwise needs_redraw() would stay true and the
  // screen be redrawn at every interval.
  notice_drawn_ = true;
  for (int row = pc::SCREEN_ROWS; row < rows_; ++row) {
    wmove(stdscr, row, 0);
    wclrtoeol(stdscr);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    wattr_set(stdscr, rows[i].notice ? A_REVERSE : A_NORMAL, 0, nullptr);
    mvwaddstr(stdscr, pc::SCREEN_ROWS + static_cast<int>(i), 0, rows[i].text.c_str());
    // A notice that was shortened to fit differs from notice_ and does not count as seen.
    if (rows[i].notice && rows[i].text == notice_ && !notice_seen(notice_)) notices_seen_.push_back(notice_);
  }
  // The window's attributes persist and would be merged into the cells that draw() adds later.
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
  drawn_below_ = rows;
}

void Terminal::draw(std::int64_t now_ns) {
  const pc::TextScreen& screen = *screen_shown_;
  if (size_changed_) {
    size_changed_ = false;
    too_small_ = rows_ < pc::SCREEN_ROWS || columns_ < pc::SCREEN_COLUMNS;
    // Start from a cleared terminal: after a resize its contents are
    // anybody's guess.
    werase(stdscr);
    clearok(curscr, TRUE);
    // stdscr was just erased, so update() has to give every cell and not just the changed ones.
    shown_.invalidate();
    notice_drawn_ = false;
    if (too_small_) {
      draw_notice();
      return;
    }
  }
  // Taken once, so that the phase drawn and the one kept in drawn_blink_ agree.
  const bool blink = blink_shown(now_ns);
  for (const auto& [row, column, look] : shown_.update(screen, blink)) {
    wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(look.character)), L'\0'};
    attr_t attributes = A_NORMAL;
    short pair = 0;
    switch (palette_) {
      case Palette::sixteen:
        pair = static_cast<short>(pair_of(look.foreground, look.background));
        break;
      case Palette::eight:
        // Foreground 12 becomes colour 4 with bold standing in for brightness.
        pair = static_cast<short>(pair_of(look.foreground & 7, look.background));
        if (look.foreground >= 8) attributes |= A_BOLD;
        break;
      case Palette::mono:
        // Without colours, any background other than black shows as reverse video.
        if (look.background != 0) attributes |= A_REVERSE;
        if (look.foreground >= 8) attributes |= A_BOLD;
        break;
    }
    cchar_t cell{};
    setcchar(&cell, text, attributes, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &cell);
  }
  if (std::vector<BelowRow> rows = below_rows(); !notice_drawn_ || rows != drawn_below_) draw_below(rows);
  const int cursor = cursor_cell(screen);
  if (cursor == NO_CURSOR) {
    wmove(stdscr, pc::SCREEN_ROWS - 1, pc::SCREEN_COLUMNS - 1);
    set_cursor_visible(false);
  } else {
    wmove(stdscr, cursor / pc::SCREEN_COLUMNS, cursor % pc::SCREEN_COLUMNS);
    set_cursor_visible(true);
  }
  // Comes after wmove(), since the refresh takes the cursor position from the window.
  wnoutrefresh(stdscr);
  doupdate();
  drawn_version_ = screen.version;
  drawn_blink_ = blink;
  drawn_cursor_ = cursor;
}

}  // namespace host
