#include "synth/module_memory.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <utility>

#include "hardware/hardware.h"
#include "synth/gm_map.h"

namespace synth {
namespace {

// The 21-bit address three seven-bit address bytes make.
constexpr std::uint32_t linear(std::uint8_t a2, std::uint8_t a1, std::uint8_t a0) {
  return (std::uint32_t{a2} << 14) | (std::uint32_t{a1} << 7) | a0;
}
constexpr std::uint32_t linear(const std::uint8_t (&address)[3]) {
  return linear(address[0], address[1], address[2]);
}

constexpr std::uint32_t PATCH_TEMP_BASE = linear(MT32_PATCH_TEMP_ADDRESS);
constexpr std::uint32_t RHYTHM_SETUP_BASE = linear(MT32_RHYTHM_SETUP_ADDRESS);
constexpr std::uint32_t TIMBRE_TEMP_BASE = linear(MT32_TIMBRE_TEMP_ADDRESS);
constexpr std::uint32_t PATCH_MEMORY_BASE = linear(MT32_PATCH_MEMORY_ADDRESS);
constexpr std::uint32_t TIMBRE_MEMORY_BASE = linear(MT32_TIMBRE_MEMORY_ADDRESS);
constexpr std::uint32_t SYSTEM_BASE = linear(MT32_SYSTEM_ADDRESS);
constexpr std::uint32_t DISPLAY_BASE = linear(MT32_DISPLAY_ADDRESS);
constexpr std::uint32_t RESET = linear(MT32_RESET_ADDRESS);
static_assert(RHYTHM_SETUP_BASE == PATCH_TEMP_BASE + PART_COUNT * PATCH_TEMP_SIZE,
              "the rhythm setup follows the nine patch temporary areas");

// The largest value of each byte; a byte whose largest value is 0 cannot
// be written.
constexpr std::uint8_t PATCH_MAX[PATCH_SIZE] = {3, 63, 48, 100, 24, 3, 1, 0};
constexpr std::uint8_t PATCH_TEMP_MAX[PATCH_TEMP_SIZE] = {3, 63, 48, 100, 24, 3, 1, 0, 100, 14, 0, 0, 0, 0, 0, 0};
// The timbre byte keeps values above the last rhythm timbre (93): they
// leave the key silent, as does our power-on value for unused keys.
constexpr std::uint8_t RHYTHM_KEY_MAX[RHYTHM_KEY_SIZE] = {127, 100, 14, 1};
constexpr std::uint8_t SYSTEM_MAX[SYSTEM_SIZE] = {
    127, 3, 7, 7,                           // master tune, reverb mode, time, level
    32, 32, 32, 32, 32, 32, 32, 32, 32,     // partial reserve
    16, 16, 16, 16, 16, 16, 16, 16, 16,     // channels, 16 = off
    100};                                   // master volume
constexpr std::uint8_t COMMON_MAX[TIMBRE_COMMON_SIZE] = {
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // name
    12, 12, 15, 1};                                    // structures, mute, envelope mode
constexpr std::uint8_t PARTIAL_MAX[PARTIAL_SIZE] = {
    96, 100, 16, 1, 1, 127, 100, 14,                  // wave generator
    10, 3, 4, 100, 100, 100, 100, 100, 100, 100, 100, 100,  // pitch envelope
    100, 100, 100,                                    // pitch LFO
    100, 30, 14, 127, 14, 100, 100, 4, 4,             // filter
    100, 100, 100, 100, 100, 100, 100, 100, 100,      // filter envelope
    100, 100, 127, 12, 127, 12, 4, 4,                 // amplifier
    100, 100, 100, 100, 100, 100, 100, 100, 100};     // amplifier envelope
static_assert(sizeof PARTIAL_MAX == PARTIAL_SIZE);
static_assert(TIMBRE_COMMON_SIZE + PARTIAL_COUNT * PARTIAL_SIZE == TIMBRE_SIZE);

std::uint8_t timbre_max(std::size_t offset) {
  if (offset < TIMBRE_COMMON_SIZE) return COMMON_MAX[offset];
  if (offset >= TIMBRE_SIZE) return 0;  // a slot's padding
  return PARTIAL_MAX[(offset - TIMBRE_COMMON_SIZE) % PARTIAL_SIZE];
}

constexpr std::uint8_t BLANK = ' ';

// The power-on key map of the rhythm part: key, rhythm timbre (0 = R01).
constexpr std::pair<int, int> DEFAULT_KEY_MAP[] = {
    {35, 0},  {36, 0},  {37, 10}, {38, 1},  {39, 11}, {40, 5},  {41, 4},  {42, 6},  {43, 4},
    {44, 29}, {45, 3},  {46, 7},  {47, 3},  {48, 2},  {49, 8},  {50, 2},  {51, 9},  {54, 22},
    {56, 12}, {60, 18}, {61, 19}, {62, 13}, {63, 14}, {64, 15}, {65, 16}, {66, 17}, {67, 20},
    {68, 21}, {69, 27}, {70, 24}, {71, 26}, {72, 25}, {73, 28}, {75, 23},
};
// What an unused rhythm key holds at power-on: no timbre (ours: any value
// above the rhythm timbres silences a key).
constexpr std::uint8_t RHYTHM_SILENT = 127;

}  // namespace

ModuleMemory::ModuleMemory() = default;

// Our own power-on text: the display shows that the imitation is ready.
std::array<std::uint8_t, 20> ModuleMemory::power_on_display() {
  constexpr char TEXT[] = "GM MT-32 Model Ready";
  static_assert(sizeof TEXT - 1 == MT32_DISPLAY_LENGTH);
  std::array<std::uint8_t, 20> display{};
  std::copy_n(TEXT, display.size(), display.begin());
  return display;
}

// Patch n selects preset n (groups A and B), with no shift or detune, a
// bender range of 12, the first assign mode and reverb on.
std::array<std::array<std::uint8_t, PATCH_SIZE>, PATCH_COUNT> ModuleMemory::power_on_patches() {
  std::array<std::array<std::uint8_t, PATCH_SIZE>, PATCH_COUNT> patches{};
  for (int n = 0; n < PATCH_COUNT; ++n) {
    patches[static_cast<std::size_t>(n)] = {static_cast<std::uint8_t>(n / 64), static_cast<std::uint8_t>(n % 64),
                                            24, 50, 12, 0, 1, 0};
  }
  return patches;
}

// Part n (0..7) starts with patch n (our choice), every part at output
// level 80 in the centre.
std::array<std::array<std::uint8_t, PATCH_TEMP_SIZE>, PART_COUNT> ModuleMemory::power_on_patch_temps() {
  const auto patches = power_on_patches();
  std::array<std::array<std::uint8_t, PATCH_TEMP_SIZE>, PART_COUNT> temps{};
  for (std::size_t part = 0; part < PART_COUNT; ++part) {
    if (part < MELODIC_PARTS) std::copy(patches[part].begin(), patches[part].end(), temps[part].begin());
    temps[part][PATCH_TEMP_OUTPUT_LEVEL] = 80;
    temps[part][PATCH_TEMP_PANPOT] = 7;
  }
  return temps;
}

// The default key map, every key at full level in the centre with reverb
// on (our choice where the module's own per-key values are unknown).
std::array<std::array<std::uint8_t, RHYTHM_KEY_SIZE>, RHYTHM_KEYS> ModuleMemory::power_on_rhythm_setup() {
  std::array<std::array<std::uint8_t, RHYTHM_KEY_SIZE>, RHYTHM_KEYS> setup{};
  for (auto& key : setup) key = {RHYTHM_SILENT, 100, 7, 1};
  for (const auto& [key, timbre] : DEFAULT_KEY_MAP) {
    setup[static_cast<std::size_t>(key - RHYTHM_FIRST_KEY)][RHYTHM_TIMBRE] =
        static_cast<std::uint8_t>(RHYTHM_TIMBRE_FIRST + timbre);
  }
  return setup;
}

// The presets the power-on patches select.
std::array<std::array<std::uint8_t, TIMBRE_SIZE>, MELODIC_PARTS> ModuleMemory::power_on_timbre_temps() {
  const auto temps = power_on_patch_temps();
  std::array<std::array<std::uint8_t, TIMBRE_SIZE>, MELODIC_PARTS> records{};
  for (std::size_t part = 0; part < MELODIC_PARTS; ++part) {
    records[part] = rom_timbre(temps[part][PATCH_TIMBRE_GROUP], temps[part][PATCH_TIMBRE_NUMBER]);
  }
  return records;
}

bool ModuleMemory::message(std::span<const std::uint8_t> bytes) {
  // F0 41 10 16 12, three address bytes, the data, the checksum, F7.
  constexpr std::size_t HEADER = 5;
  constexpr std::size_t ADDRESS = 3;
  if (bytes.size() < HEADER + ADDRESS + 2 || bytes.front() != MIDI_SYSEX || bytes.back() != MIDI_EOX) return false;
  if (bytes[1] != ROLAND_ID || bytes[2] != MT32_DEVICE_ID || bytes[3] != MT32_MODEL_ID || bytes[4] != ROLAND_DT1) {
    return false;
  }
  const auto body = bytes.subspan(HEADER, bytes.size() - HEADER - 1);  // address, data, checksum
  if (std::any_of(body.begin(), body.end(), [](std::uint8_t b) { return b & MIDI_STATUS_BIT; })) return false;
  if (std::accumulate(body.begin(), body.end(), 0u) % 128 != 0) return false;

  const std::uint32_t start = linear(body[0], body[1], body[2]);
  const auto data = body.subspan(ADDRESS, body.size() - ADDRESS - 1);
  if (start == RESET) {
    state_ = State{};
    return true;
  }
  bool changed = false;
  // A text for the display replaces the whole line from where it starts.
  if (start >= DISPLAY_BASE && start < DISPLAY_BASE + MT32_DISPLAY_LENGTH) {
    for (std::size_t i = start - DISPLAY_BASE; i < MT32_DISPLAY_LENGTH; ++i) {
      changed |= std::exchange(state_.display[i], BLANK) != BLANK;
    }
  }
  const auto reserve_before = state_.system;
  bool reload[MELODIC_PARTS] = {};
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint32_t address = start + static_cast<std::uint32_t>(i);
    changed |= write(address, data[i]);
    if (address >= PATCH_TEMP_BASE && address < PATCH_TEMP_BASE + MELODIC_PARTS * PATCH_TEMP_SIZE &&
        (address - PATCH_TEMP_BASE) % PATCH_TEMP_SIZE <= PATCH_TIMBRE_NUMBER) {
      reload[(address - PATCH_TEMP_BASE) / PATCH_TEMP_SIZE] = true;
    }
  }
  // The module cannot promise more partials than it has: a reserve that
  // would total more than 32 is refused whole.
  const auto reserve = std::span(state_.system).subspan(SYSTEM_PARTIAL_RESERVE, PART_COUNT);
  if (std::accumulate(reserve.begin(), reserve.end(), 0) > PARTIALS) {
    std::copy_n(reserve_before.begin() + SYSTEM_PARTIAL_RESERVE, PART_COUNT, reserve.begin());
  }
  // Naming a part's timbre in its patch temporary area selects it at once.
  for (int part = 0; part < MELODIC_PARTS; ++part) {
    if (reload[part]) load_timbre_temp(part);
  }
  return changed;
}

bool ModuleMemory::write(std::uint32_t address, std::uint8_t value) {
  // Each area: where it starts, its entries' size and number, its bytes
  // entry after entry, and the largest value of each byte of an entry.
  struct Area {
    std::uint32_t base;
    std::size_t entry_size;
    std::size_t entries;
    std::uint8_t* bytes;
    std::uint8_t (*max)(std::size_t offset);
  };
  const Area areas[] = {
      {PATCH_TEMP_BASE, PATCH_TEMP_SIZE, PART_COUNT, state_.patch_temp[0].data(),
       [](std::size_t at) { return PATCH_TEMP_MAX[at]; }},
      {RHYTHM_SETUP_BASE, RHYTHM_KEY_SIZE, RHYTHM_KEYS, state_.rhythm_setup[0].data(),
       [](std::size_t at) { return RHYTHM_KEY_MAX[at]; }},
      {TIMBRE_TEMP_BASE, TIMBRE_SIZE, MELODIC_PARTS, state_.timbre_temp[0].data(), timbre_max},
      {PATCH_MEMORY_BASE, PATCH_SIZE, PATCH_COUNT, state_.patches[0].data(),
       [](std::size_t at) { return PATCH_MAX[at]; }},
      {TIMBRE_MEMORY_BASE, TIMBRE_SLOT_SIZE, MEMORY_TIMBRES, state_.timbres[0].data(), timbre_max},
      {SYSTEM_BASE, SYSTEM_SIZE, 1, state_.system.data(), [](std::size_t at) { return SYSTEM_MAX[at]; }},
      {DISPLAY_BASE, MT32_DISPLAY_LENGTH, 1, state_.display.data(), [](std::size_t) { return std::uint8_t{0x7F}; }},
  };
  // The areas' entries lie end to end, so an area is one run of bytes.
  static_assert(sizeof(State::timbres) == MEMORY_TIMBRES * TIMBRE_SLOT_SIZE);
  static_assert(sizeof(State::timbre_temp) == MELODIC_PARTS * TIMBRE_SIZE);
  for (const Area& area : areas) {
    if (address < area.base || address >= area.base + area.entry_size * area.entries) continue;
    const std::size_t at = address - area.base;
    const std::uint8_t max = area.max(at % area.entry_size);
    if (max == 0) return false;  // write-protected
    const std::uint8_t clamped = std::min(value, max);
    return std::exchange(area.bytes[at], clamped) != clamped;
  }
  return false;
}

std::string ModuleMemory::display() const { return {state_.display.begin(), state_.display.end()}; }

std::optional<int> ModuleMemory::part_channel(int part) const {
  const std::uint8_t channel = state_.system[SYSTEM_MIDI_CHANNEL + static_cast<std::size_t>(part)];
  if (channel >= PART_OFF) return std::nullopt;
  return channel;
}

std::span<const std::uint8_t, PATCH_TEMP_SIZE> ModuleMemory::patch_temp(int part) const {
  return state_.patch_temp[static_cast<std::size_t>(part)];
}

std::span<const std::uint8_t, TIMBRE_SIZE> ModuleMemory::timbre_temp(int part) const {
  return state_.timbre_temp[static_cast<std::size_t>(part)];
}

std::optional<std::span<const std::uint8_t, RHYTHM_KEY_SIZE>> ModuleMemory::rhythm_key(int key) const {
  if (key < RHYTHM_FIRST_KEY || key >= RHYTHM_FIRST_KEY + RHYTHM_KEYS) return std::nullopt;
  return std::span<const std::uint8_t, RHYTHM_KEY_SIZE>(state_.rhythm_setup[static_cast<std::size_t>(key - RHYTHM_FIRST_KEY)]);
}

std::span<const std::uint8_t, PATCH_SIZE> ModuleMemory::patch(int program) const {
  return state_.patches[static_cast<std::size_t>(program)];
}

std::span<const std::uint8_t, TIMBRE_SIZE> ModuleMemory::memory_timbre(int timbre) const {
  return std::span(state_.timbres[static_cast<std::size_t>(timbre)]).first<TIMBRE_SIZE>();
}

void ModuleMemory::program_change(int part, int program) {
  const auto& patch = state_.patches[static_cast<std::size_t>(program)];
  std::copy(patch.begin(), patch.end(), state_.patch_temp[static_cast<std::size_t>(part)].begin());
  load_timbre_temp(part);
}

void ModuleMemory::set_patch_temp(int part, std::size_t offset, std::uint8_t value) {
  state_.patch_temp[static_cast<std::size_t>(part)][offset] = std::min(value, PATCH_TEMP_MAX[offset]);
  if (part < MELODIC_PARTS && offset <= PATCH_TIMBRE_NUMBER) load_timbre_temp(part);
}

// Of a preset or rhythm timbre in the module's ROM we keep only its name,
// for the display and the choice of a General MIDI sound; its other bytes
// read as zeros.
std::array<std::uint8_t, TIMBRE_SIZE> ModuleMemory::rom_timbre(int group, int number) {
  std::array<std::uint8_t, TIMBRE_SIZE> record{};
  std::string_view name;
  if (group < GROUP_MEMORY) name = preset_timbre_name(group * 64 + number);
  if (group == GROUP_RHYTHM && number < RHYTHM_TIMBRE_COUNT) name = rhythm_timbre_name(number);
  std::fill_n(record.begin(), TIMBRE_NAME_LENGTH, BLANK);
  std::copy(name.begin(), name.end(), record.begin());
  return record;
}

// A memory timbre is copied whole, without its slot's padding.
void ModuleMemory::load_timbre_temp(int part) {
  const auto& temp = state_.patch_temp[static_cast<std::size_t>(part)];
  auto& record = state_.timbre_temp[static_cast<std::size_t>(part)];
  const int group = temp[PATCH_TIMBRE_GROUP];
  const int number = temp[PATCH_TIMBRE_NUMBER];
  if (group == GROUP_MEMORY) {
    std::copy_n(state_.timbres[static_cast<std::size_t>(number)].begin(), TIMBRE_SIZE, record.begin());
  } else {
    record = rom_timbre(group, number);
  }
}

}  // namespace synth
