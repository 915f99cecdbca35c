#pragma once
// What the model's tests share: data sets built with their checksum, and
// the messages of a compiled bank as the driver sends them.

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/hardware.h"

namespace synth_test {

using Bytes = std::vector<std::uint8_t>;

// A DT1 data set for the module at `address` with `data` and its checksum.
inline Bytes dt1(std::initializer_list<std::uint8_t> address, const Bytes& data) {
  // Byte by byte: g++ 12 mistakes inserting a range here for an overflow.
  Bytes m;
  m.reserve(10 + data.size());
  for (const std::uint8_t b : {MIDI_SYSEX, ROLAND_ID, MT32_DEVICE_ID, MT32_MODEL_ID, ROLAND_DT1}) m.push_back(b);
  unsigned sum = 0;
  for (const std::uint8_t b : address) m.push_back(b), sum += b;
  for (const std::uint8_t b : data) m.push_back(b), sum += b;
  m.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
  m.push_back(MIDI_EOX);
  return m;
}

// The bodies of a compiled bank (address and data, each ended by 0xFF, the
// list by a second 0xFF).
inline std::vector<Bytes> bank_bodies(const std::uint8_t* bank) {
  std::vector<Bytes> bodies;
  for (const std::uint8_t* p = bank; *p != 0xFF; ++p) {
    Bytes body;
    for (; *p != 0xFF; ++p) body.push_back(*p);
    bodies.push_back(body);
  }
  return bodies;
}

// The names of the memory timbres a compiled bank uploads (its data sets to
// 08 2k 00), ten characters each, in bank order.
inline std::vector<std::string> uploaded_timbre_names(const std::uint8_t* bank) {
  std::vector<std::string> names;
  for (const Bytes& body : bank_bodies(bank)) {
    if (body[0] != 0x08 || body[2] != 0 || body[1] % 2 != 0 || body.size() < 3 + 10) continue;
    names.emplace_back(body.begin() + 3, body.begin() + 13);
  }
  return names;
}

// The data sets a bank's bodies become.
inline std::vector<Bytes> bank_messages(const std::uint8_t* bank) {
  std::vector<Bytes> messages;
  for (const Bytes& body : bank_bodies(bank)) {
    messages.push_back(dt1({body[0], body[1], body[2]}, Bytes(body.begin() + 3, body.end())));
  }
  return messages;
}

}  // namespace synth_test
