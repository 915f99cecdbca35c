#pragma once
// What an MT-32 holds in its memory, changed by the messages it is sent as
// the module changes it: the display, the system area (part channels,
// partial reserve, reverb, master volume), the patch temporary areas, the
// rhythm setup, patch memory and timbre memory. Knows no sound; the model
// reads it, and the host keeps one for the status line and muting whatever
// the destination.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace synth {

// Parts 1 to 8 are 0 to 7; the rhythm part is RHYTHM_PART.
inline constexpr int PART_COUNT = 9;
inline constexpr int RHYTHM_PART = 8;
inline constexpr int MELODIC_PARTS = 8;

// The system area, byte by byte.
inline constexpr std::size_t SYSTEM_SIZE = 23;
inline constexpr std::size_t SYSTEM_MASTER_TUNE = 0x00;
inline constexpr std::size_t SYSTEM_REVERB_MODE = 0x01;   // 0 room, 1 hall, 2 plate, 3 tap delay
inline constexpr std::size_t SYSTEM_REVERB_TIME = 0x02;   // 0..7
inline constexpr std::size_t SYSTEM_REVERB_LEVEL = 0x03;  // 0..7
inline constexpr std::size_t SYSTEM_PARTIAL_RESERVE = 0x04;  // nine bytes, parts 1-8 then rhythm
inline constexpr std::size_t SYSTEM_MIDI_CHANNEL = 0x0D;     // nine bytes; 16 = off
inline constexpr std::size_t SYSTEM_MASTER_VOLUME = 0x16;    // 0..100
inline constexpr std::uint8_t PART_OFF = 16;
inline constexpr int PARTIALS = 32;

// A patch (patch memory) and the first eight bytes of a patch temporary
// area.
inline constexpr std::size_t PATCH_SIZE = 8;
inline constexpr std::size_t PATCH_TIMBRE_GROUP = 0;  // 0 preset A, 1 preset B, 2 memory, 3 rhythm
inline constexpr std::size_t PATCH_TIMBRE_NUMBER = 1;
inline constexpr std::size_t PATCH_KEY_SHIFT = 2;    // 24 = none
inline constexpr std::size_t PATCH_FINE_TUNE = 3;    // 50 = none, in cents
inline constexpr std::size_t PATCH_BENDER_RANGE = 4; // semitones, 0..24
inline constexpr std::size_t PATCH_ASSIGN_MODE = 5;
inline constexpr std::size_t PATCH_REVERB_SWITCH = 6;
inline constexpr int PATCH_COUNT = 128;
inline constexpr std::uint8_t GROUP_MEMORY = 2;
inline constexpr std::uint8_t GROUP_RHYTHM = 3;
// A patch temporary area: the patch, then the part's own level and pan.
inline constexpr std::size_t PATCH_TEMP_SIZE = 16;
inline constexpr std::size_t PATCH_TEMP_OUTPUT_LEVEL = 8;  // 0..100
inline constexpr std::size_t PATCH_TEMP_PANPOT = 9;        // 0..14, 14 = left, 7 = centre

// The rhythm setup: four bytes a key, for keys 24 to 87.
inline constexpr int RHYTHM_FIRST_KEY = 24;
inline constexpr int RHYTHM_KEYS = 64;
inline constexpr std::size_t RHYTHM_KEY_SIZE = 4;
inline constexpr std::size_t RHYTHM_TIMBRE = 0;  // 0..63 memory timbre, 64..93 rhythm timbre, above silent
inline constexpr std::size_t RHYTHM_OUTPUT_LEVEL = 1;  // 0..100
inline constexpr std::size_t RHYTHM_PANPOT = 2;        // 0..14
inline constexpr std::size_t RHYTHM_REVERB_SWITCH = 3;
inline constexpr std::uint8_t RHYTHM_TIMBRE_FIRST = 64;
inline constexpr int RHYTHM_TIMBRE_COUNT = 30;

// A timbre record: a 14-byte common block, then four 58-byte partials. In
// timbre memory each record has a 256-byte slot.
inline constexpr std::size_t TIMBRE_SIZE = 246;
inline constexpr std::size_t TIMBRE_SLOT_SIZE = 256;
inline constexpr int MEMORY_TIMBRES = 64;
inline constexpr std::size_t TIMBRE_NAME_LENGTH = 10;
inline constexpr std::size_t TIMBRE_STRUCTURE_12 = 0x0A;
inline constexpr std::size_t TIMBRE_STRUCTURE_34 = 0x0B;
inline constexpr std::size_t TIMBRE_PARTIAL_MUTE = 0x0C;    // bit p set: partial p+1 sounds
inline constexpr std::size_t TIMBRE_ENVELOPE_MODE = 0x0D;   // 1 = no sustain: note-off ignored
inline constexpr std::size_t TIMBRE_COMMON_SIZE = 14;
inline constexpr std::size_t PARTIAL_SIZE = 58;
inline constexpr int PARTIAL_COUNT = 4;
inline constexpr std::size_t PARTIAL_PCM_WAVE = 0x05;
inline constexpr std::size_t PARTIAL_PENV_DEPTH = 0x08;
inline constexpr std::size_t PARTIAL_PENV_LEVEL0 = 0x0F;  // then level 1, level 2, sustain, end
inline constexpr std::size_t PARTIAL_TVA_SUSTAIN = 0x39;
// The partial block's other bytes, as the partial engine reads them.
inline constexpr std::size_t PARTIAL_WG_COARSE = 0x00;
inline constexpr std::size_t PARTIAL_WG_FINE = 0x01;
inline constexpr std::size_t PARTIAL_WG_KEYFOLLOW = 0x02;
inline constexpr std::size_t PARTIAL_WG_BENDER = 0x03;
inline constexpr std::size_t PARTIAL_WG_WAVE = 0x04;
inline constexpr std::size_t PARTIAL_WG_PULSE_WIDTH = 0x06;
inline constexpr std::size_t PARTIAL_WG_PW_VELOCITY = 0x07;
inline constexpr std::size_t PARTIAL_PENV_VELOCITY = 0x09;
inline constexpr std::size_t PARTIAL_PENV_TIME_KEYFOLLOW = 0x0A;
inline constexpr std::size_t PARTIAL_PENV_TIME1 = 0x0B;    // four times
inline constexpr std::size_t PARTIAL_LFO_RATE = 0x14;
inline constexpr std::size_t PARTIAL_LFO_DEPTH = 0x15;
inline constexpr std::size_t PARTIAL_LFO_MODULATION = 0x16;
inline constexpr std::size_t PARTIAL_TVF_CUTOFF = 0x17;
inline constexpr std::size_t PARTIAL_TVF_RESONANCE = 0x18;
inline constexpr std::size_t PARTIAL_TVF_KEYFOLLOW = 0x19;
inline constexpr std::size_t PARTIAL_TVF_BIAS_POINT = 0x1A;
inline constexpr std::size_t PARTIAL_TVF_BIAS_LEVEL = 0x1B;
inline constexpr std::size_t PARTIAL_TVF_ENV_DEPTH = 0x1C;
inline constexpr std::size_t PARTIAL_TVF_ENV_VELOCITY = 0x1D;
inline constexpr std::size_t PARTIAL_TVF_ENV_DEPTH_KEYFOLLOW = 0x1E;
inline constexpr std::size_t PARTIAL_TVF_ENV_TIME_KEYFOLLOW = 0x1F;
inline constexpr std::size_t PARTIAL_TVF_TIME1 = 0x20;     // five times
inline constexpr std::size_t PARTIAL_TVF_LEVEL1 = 0x25;    // levels 1-3, sustain
inline constexpr std::size_t PARTIAL_TVA_LEVEL = 0x29;
inline constexpr std::size_t PARTIAL_TVA_VELOCITY = 0x2A;
inline constexpr std::size_t PARTIAL_TVA_BIAS_POINT1 = 0x2B;
inline constexpr std::size_t PARTIAL_TVA_BIAS_LEVEL1 = 0x2C;
inline constexpr std::size_t PARTIAL_TVA_BIAS_POINT2 = 0x2D;
inline constexpr std::size_t PARTIAL_TVA_BIAS_LEVEL2 = 0x2E;
inline constexpr std::size_t PARTIAL_TVA_TIME_KEYFOLLOW = 0x2F;
inline constexpr std::size_t PARTIAL_TVA_TIME_VELOCITY = 0x30;
inline constexpr std::size_t PARTIAL_TVA_TIME1 = 0x31;     // five times
inline constexpr std::size_t PARTIAL_TVA_LEVEL1 = 0x36;    // levels 1-3, sustain

class ModuleMemory {
 public:
  // As at power-on.
  ModuleMemory();

  // Takes one whole message. A DT1 data set for this module (F0 41 10 16 12
  // address data checksum F7) is written with the module's seven-bit
  // address arithmetic and write protection; one with a bad checksum, or
  // for another maker, device or model, changes nothing. The all-
  // parameters reset (7F 00 00) returns everything to power-on. Channel
  // messages change nothing here. Returns true when memory changed.
  bool message(std::span<const std::uint8_t> bytes);

  // The 20 characters the module's display shows: the last text written to
  // 20 00 00 (blanks after a shorter one), or the power-on text.
  std::string display() const;

  // The MIDI channel (0..15) part `part` listens on, or nothing when it is
  // set to off. Parts 1 to 8 listen on channels 2 to 9 and the rhythm part
  // on 10 at power-on (1, ..., 8 and 9 counted from 0).
  std::optional<int> part_channel(int part) const;

  // The areas, each as the module's address map lays them out from their
  // start, for the model. Indices out of range are the caller's fault.
  std::span<const std::uint8_t, SYSTEM_SIZE> system() const { return state_.system; }
  // part 0..8 (the rhythm part's area is the ninth).
  std::span<const std::uint8_t, PATCH_TEMP_SIZE> patch_temp(int part) const;
  // part 0..7: the timbre the melodic part plays, copied at program change.
  std::span<const std::uint8_t, TIMBRE_SIZE> timbre_temp(int part) const;
  // key 24..87 (RHYTHM_FIRST_KEY onwards); nothing for the keys the table
  // does not have.
  std::optional<std::span<const std::uint8_t, RHYTHM_KEY_SIZE>> rhythm_key(int key) const;
  // program 0..127.
  std::span<const std::uint8_t, PATCH_SIZE> patch(int program) const;
  // timbre 0..63: its record without the slot's padding.
  std::span<const std::uint8_t, TIMBRE_SIZE> memory_timbre(int timbre) const;

  // The changes channel messages make in the module, for the model. A
  // program change (0..127) on melodic part `part` (0..7) copies the patch
  // into the part's patch temporary area and its timbre into the timbre
  // temporary area; the rhythm part has no program.
  void program_change(int part, int program);
  // Sets byte `offset` of part `part`'s patch temporary area (CC 7 the
  // output level, CC 10 the panpot, RPN 0 the bender range), clamped to
  // the byte's range.
  void set_patch_temp(int part, std::size_t offset, std::uint8_t value);

 private:
  // Writes one byte at a linear address, clamped to its parameter's range;
  // bytes outside every area and write-protected bytes keep their value.
  // Returns true when the byte changed.
  bool write(std::uint32_t address, std::uint8_t value);
  // Copies the timbre patch temporary area `part` names into its timbre
  // temporary area.
  void load_timbre_temp(int part);

  struct State {
    std::array<std::uint8_t, 20> display = power_on_display();
    std::array<std::uint8_t, SYSTEM_SIZE> system = {
        74, 0, 5, 3,                   // master tune (442 Hz), reverb room, time 5, level 3
        3, 10, 6, 4, 3, 0, 0, 0, 6,    // partial reserve
        1, 2, 3, 4, 5, 6, 7, 8, 9,     // channels 2 to 10
        100};                          // master volume
    std::array<std::array<std::uint8_t, PATCH_TEMP_SIZE>, PART_COUNT> patch_temp = power_on_patch_temps();
    std::array<std::array<std::uint8_t, RHYTHM_KEY_SIZE>, RHYTHM_KEYS> rhythm_setup = power_on_rhythm_setup();
    std::array<std::array<std::uint8_t, TIMBRE_SIZE>, MELODIC_PARTS> timbre_temp = power_on_timbre_temps();
    std::array<std::array<std::uint8_t, PATCH_SIZE>, PATCH_COUNT> patches = power_on_patches();
    std::array<std::array<std::uint8_t, TIMBRE_SLOT_SIZE>, MEMORY_TIMBRES> timbres{};
  };
  static std::array<std::uint8_t, 20> power_on_display();
  static std::array<std::array<std::uint8_t, PATCH_TEMP_SIZE>, PART_COUNT> power_on_patch_temps();
  static std::array<std::array<std::uint8_t, RHYTHM_KEY_SIZE>, RHYTHM_KEYS> power_on_rhythm_setup();
  static std::array<std::array<std::uint8_t, TIMBRE_SIZE>, MELODIC_PARTS> power_on_timbre_temps();
  static std::array<std::array<std::uint8_t, PATCH_SIZE>, PATCH_COUNT> power_on_patches();
  // The timbre temporary area of a part that plays a timbre of the ROM
  // (group 0, 1 or 3).
  static std::array<std::uint8_t, TIMBRE_SIZE> rom_timbre(int group, int number);

  State state_;
};

}  // namespace synth
