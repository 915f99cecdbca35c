#pragma once
// Keeping what was played: the MPU-401's data bytes as a Standard MIDI File
// (format 0, a tick to the millisecond), every channel message and SysEx at
// the virtual time its last byte was written. For --record and the export.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hardware/hardware.h"
#include "host/host_error.h"
#include "host/midi_stream.h"
#include "midi/smf_writer.h"

namespace host {

class MidiRecorder final : public MidiOut {
 public:
  // Keeps the file in memory, for file(): the export's short selections.
  MidiRecorder();
  // Writes the file to `path` as it goes, so that memory stays flat however
  // long the run: the file is valid from here on, an empty track until the
  // first flush. An output error ("cannot write the recording PATH:
  // reason") when it cannot be written.
  static Result<std::unique_ptr<MidiRecorder>> open_file(const std::string& path);
  ~MidiRecorder() override;
  MidiRecorder(const MidiRecorder&) = delete;
  MidiRecorder& operator=(const MidiRecorder&) = delete;

  // The whole messages of the data port, for record(). A write to the file
  // that fails is the recorder's failure(): the run ends.
  void take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) override;
  // Records one whole message, as midi::Parser returns it, at `time_us`
  // (µs from power-on): the one way in for messages, the module's own or
  // translated ones. Follows which notes sound and where the hold pedal is
  // down, for end().
  void record(std::uint64_t time_us, std::span<const std::uint8_t> message);
  // Ends the recording at `end_us`: a note-off for every note still
  // sounding and the hold pedal released where it is down, all at `end_us`
  // (at the last message if that is later), so that the file is whole for
  // any player. Writing to a file, also writes the rest and the end of the
  // track and closes it; false when that failed (see failure()).
  bool end(std::uint64_t end_us);

  // A marker event with `text` at `time`, after what was sent before it.
  void mark(pc::Ticks time, const char* text) { writer_->add_marker(pc::ticks_to_us(time), text); }
  // In memory: the file of everything so far, its track ended at `end_us`
  // or at the last message if that is later.
  std::vector<std::uint8_t> file(std::uint64_t end_us = 0) const;
  // From power-on to the last message, in µs.
  std::uint64_t length_us() const { return writer_->last_time_us(); }
  // Why the file is not whole, once a write failed: the one line to report.
  std::optional<std::string> failure() const override { return failure_; }
  bool failed() const override { return failure_.has_value(); }

  // Stored events held in memory before they are written to the file, at
  // most; and the longest a message waits there, in µs of the run's time.
  static constexpr std::size_t FLUSH_BYTES = 64 * 1024;
  static constexpr std::uint64_t FLUSH_INTERVAL_US = 1'000'000;

 private:
  // Which notes sound on one channel, and whether its hold pedal is down.
  struct ChannelNotes {
    std::bitset<128> sounding;
    bool hold = false;
  };

  void follow(std::span<const std::uint8_t> message);
  // Writes the events stored so far to the file after the ones written
  // before, then the end of the track at `end_us` and the track's length,
  // so that the file on disk is whole after each call. False on failure,
  // with the file put back as it was after the last call.
  bool write_out(std::uint64_t end_us);
  // Sets the track's length for a file of `file_size` bytes. These two
  // return 0 or the error.
  int write_length(std::uint64_t file_size);
  int write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  std::unique_ptr<midi::SmfWriter> writer_;
  std::array<ChannelNotes, MIDI_CHANNELS> channels_{};
  // Writing to a file: its descriptor (-1 in memory), its name, where the
  // next events go and what ends the track there, the time of the last
  // flush.
  int fd_ = -1;
  std::string path_;
  std::uint64_t events_end_ = 0;
  std::vector<std::uint8_t> end_;  // the end of the track after them on disk
  std::uint64_t flushed_us_ = 0;
  std::vector<std::uint8_t> out_;  // the bytes of one flush, kept for the next
  std::optional<std::string> failure_;
};

// Writes `bytes` to `path` whole: nothing, or the message of the failure.
std::optional<std::string> write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace host
