// The platform calls of pc.h, on the attached machine.

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

namespace {
// Looked up on each call, so no function here keeps a machine from an earlier one.
Machine& m() { return current_machine(); }
}  // namespace

std::uint8_t in_port(std::uint16_t port) { return m().in_port(port); }
void out_port(std::uint16_t port, std::uint8_t value) { m().out_port(port, value); }
void disable_interrupts() { m().disable_interrupts(); }
void enable_interrupts() { m().enable_interrupts(); }
InterruptHandler get_vector(std::uint8_t number) { return m().get_vector(number); }
void set_vector(std::uint8_t number, InterruptHandler handler) { m().set_vector(number, handler); }
void chain_interrupt(InterruptHandler handler) { m().chain_interrupt(handler); }

// No loop runs here: the passes are handed to the machine with the cost of one pass. Anything but
// LoopBody::empty counts as the nop loop.
void busy_loop(std::uint32_t passes, LoopBody body) {
  const Costs& costs = m().costs();
  m().busy_loop(passes, body == LoopBody::empty ? costs.empty_loop_pass : costs.nop_loop_pass);
}

void wait_step() { m().wait_step(); }

void bios_set_cursor(std::uint8_t row, std::uint8_t column) {
  Machine& machine = m();
  machine.service_call(machine.costs().bios_call);
  machine.screen().cursor_row = row;
  machine.screen().cursor_column = column;
  // The cursor fields are written directly, so the change has to be counted here for a display to
  // notice it.
  ++machine.screen().version;
}

std::uint16_t bios_get_cursor() {
  Machine& machine = m();
  machine.service_call(machine.costs().bios_call);
  // The row goes in the high byte: row 2, column 5 gives 0x0205.
  return static_cast<std::uint16_t>(machine.screen().cursor_row << 8 | machine.screen().cursor_column);
}

void bios_write_char_attr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count) {
  Machine& machine = m();
  machine.service_call(machine.costs().bios_call);
  TextScreen& s = machine.screen();
  // Working on copies leaves the real cursor where it was. A run past the last column goes on in
  // the next row: from column 78, four characters fill 78, 79, 0 and 1.
  int row = s.cursor_row;
  int column = s.cursor_column;
  for (std::uint16_t i = 0; i < count; ++i) {
    s.put(row, column, character, attribute);
    if (++column == SCREEN_COLUMNS) {
      column = 0;
      ++row;
    }
  }
}

void bios_teletype(std::uint8_t character) {
  Machine& machine = m();
  machine.service_call(machine.costs().bios_call);
  machine.screen().teletype(character);
}

void bios_scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                    std::uint8_t bottom, std::uint8_t right) {
  Machine& machine = m();
  machine.service_call(machine.costs().bios_call);
  machine.screen().scroll_up(lines, attribute, top, left, bottom, right);
}

void bios_scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                      std::uint8_t bottom, std::uint8_t right) {
  Machine& machine = m();
  machine.service_call(machine.costs().bios_call);
  machine.screen().scroll_down(lines, attribute, top, left, bottom, right);
}

std::uint16_t bios_key_peek() { return m().key_peek(); }
std::uint16_t bios_key_read() { return m().key_read(); }

void dos_write_char(std::uint8_t character) {
  Machine& machine = m();
  machine.service_call(machine.costs().dos_call);
  // Prints as bios_teletype does; only the cost charged differs.
  machine.screen().teletype(character);
}

void con_clear_screen() {
  Machine& machine = m();
  machine.service_call(machine.costs().bios_call);
  TextScreen& s = machine.screen();
  // By BIOS convention a scroll of 0 lines blanks the whole window.
  s.scroll_up(0, ATTR_LIGHT_GREY, 0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1);
  s.cursor_row = 0;
  s.cursor_column = 0;
}

void con_set_text_position(std::uint8_t row, std::uint8_t column) {
  // Rows and columns count from 1 here and from 0 in the BIOS call, so 1, 1 becomes 0, 0.
  bios_set_cursor(static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(column - 1));
}

void con_write_line(const char* text) {
  for (const char* p = text; *p; ++p) {
    // A line feed only moves down, so a carriage return goes first: "a\nb" is sent as a, CR, LF,
    // b, CR, LF.
    if (*p == '\n') dos_write_char('\r');
    dos_write_char(static_cast<std::uint8_t>(*p));
  }
  dos_write_char('\r');
  dos_write_char('\n');
}

void con_exit(int status) { m().program_exit(status); }

}  // namespace pc
