/*
 * Silences playback, then sends a bank body by body.
 */
#include "mididrv/timbre_bank.h"

#include "mididrv/driver.h"
#include "mididrv/sysex.h"

std::uint16_t load_timbre_bank(TimbreBank bank) {
  all_sound_off();
  const std::uint8_t* p = bank;
  do {
    // The first body goes out untested, so a bank holds at least one.
    p = sysex_send(p) + 1;
  } while (*p != SYSEX_END_OF_BODY);
  return 0;
}
