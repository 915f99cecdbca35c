#pragma once
// The platform as program code sees it: port input and output, the
// processor's interrupt flag, the interrupt vector table, busy loops, and
// the BIOS, DOS and console-library services. Every call acts on the
// machine attached with pc::attach (see machine.h).
//
// Every call is also a point at which a due interrupt is delivered: when
// interrupts are enabled, a pending timer interrupt runs its handler to the
// end before the call does its own work, as on a single processor where an
// interrupt falls between two instructions.

#include <cstdint>

#include "pc/types.h"

namespace pc {

// --- Ports --------------------------------------------------------------

// Reads one byte from an I/O port. Unmapped ports read 0xFF.
std::uint8_t in_port(std::uint16_t port);
// Writes one byte to an I/O port. Writes to unmapped ports vanish.
void out_port(std::uint16_t port, std::uint8_t value);

// --- Processor ------------------------------------------------------------

// Clears the interrupt flag (CLI): no interrupt is delivered until it is set.
void disable_interrupts();
// Sets the interrupt flag (STI).
void enable_interrupts();

// The handler in interrupt vector `number` (0x08 timer, 0x0A IRQ 2, ...).
InterruptHandler get_vector(std::uint8_t number);
// Points interrupt vector `number` at `handler`.
void set_vector(std::uint8_t number, InterruptHandler handler);
// Passes the interrupt now being served on to `handler`, as a far jump with
// the interrupt's return frame still on the stack: `handler` runs as if the
// interrupt had called it and returns to the interrupted program itself.
// Only from inside an interrupt handler, as its last action.
void chain_interrupt(InterruptHandler handler);

// The body of a busy loop, which sets the modelled cost of one pass.
enum class LoopBody : std::uint8_t {
  empty,       // the loop instruction alone
  three_nops,  // three no-operation instructions, then the loop instruction
};
// Runs `passes` passes of a busy loop. Interrupts fall between passes.
void busy_loop(std::uint32_t passes, LoopBody body);
// One pass of a foreground loop that waits on memory only (a value that an
// interrupt handler changes). Such a loop must take this step in its body:
// only then can the interrupt it waits for come.
void wait_step();

// --- BIOS video service (int 10h), display page 0 -------------------------

// 02h: moves the cursor. A row below 24 hides it.
void bios_set_cursor(std::uint8_t row, std::uint8_t column);
// The cursor position of page 0 (row in the high byte, column in the low).
std::uint16_t bios_get_cursor();
// 09h: writes `count` copies of a character with an attribute from the
// cursor on; the cursor does not move.
void bios_write_char_attr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count);
// 0Eh: writes a character at the cursor, keeping the cell's attribute, and
// advances the cursor. 07h, 08h, 0Ah and 0Dh act as controls.
void bios_teletype(std::uint8_t character);
// 06h: scrolls the window up by `lines` (0 clears it), filling with blanks
// in `attribute`.
void bios_scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                    std::uint8_t bottom, std::uint8_t right);
// 07h: scrolls the window down by `lines` (0 clears it).
void bios_scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                      std::uint8_t bottom, std::uint8_t right);

// --- BIOS keyboard service (int 16h) ---------------------------------------

// 01h: 0 when no key is waiting, else the waiting key word (character code
// low, scan code high), left in the buffer; a key word of 0 reads 0xFFFF.
std::uint16_t bios_key_peek();
// 00h: removes the next key word from the buffer and returns it (0 again
// reads 0xFFFF), waiting for a key when none is there.
std::uint16_t bios_key_read();

// --- DOS (int 21h) and the console library ---------------------------------

// 02h: writes a character to standard output (the screen, at the cursor,
// keeping the cell's attribute).
void dos_write_char(std::uint8_t character);
// Clears the whole screen in light grey on black and homes the cursor.
void con_clear_screen();
// Moves the cursor to a text position counted from 1: (row − 1, column − 1).
void con_set_text_position(std::uint8_t row, std::uint8_t column);
// Writes a string to standard output, then a line end (CR LF). A '\n' in the
// string is written as CR LF too, as text-mode output does.
void con_write_line(const char* text);
// Ends the program with an exit status. Does not return.
[[noreturn]] void con_exit(int status);

}  // namespace pc
