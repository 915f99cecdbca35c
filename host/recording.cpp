/*
 * Gathers timed MIDI messages into a track and, when a path was given, appends them to a file in
 * flushes. Each message updates the table of sounding notes, goes to the writer and may set off a
 * flush; ending the recording uses that table to release what still sounds, then flushes and
 * closes. Each flush overwrites the previous end of the track. The first write failure sticks, and
 * later messages are ignored.
 */
#include "host/recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/destination.h"

namespace host {

MidiRecorder::MidiRecorder()
    : writer_(std::make_unique<midi::SmfWriter>()) {}

// Closes the descriptor only if end() has not, since end() sets it to -1. No note-offs are added
// here.
MidiRecorder::~MidiRecorder() {
  if (fd_ >= 0) close(fd_);
}

Result<std::unique_ptr<MidiRecorder>> MidiRecorder::open_file(const std::string& path) {
  const auto fail = [&](int number) {
    return HostError{HostError::Kind::output, "cannot write the recording " + path + ": " + std::strerror(number)};
  };
  std::unique_ptr<MidiRecorder> recorder(new MidiRecorder());
  recorder->path_ = path;
  recorder->fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const std::vector<std::uint8_t> start = midi::SmfWriter::start_bytes();
  if (recorder->fd_ < 0) return fail(errno);
  // Events begin right after the fixed start, so the first write_out() puts the end of the track
  // there and fills in the length.
  recorder->events_end_ = start.size();
  if (const int failed = recorder->write_at(0, start)) return fail(failed);
  if (!recorder->write_out(0)) return HostError{HostError::Kind::output, *recorder->failure_};
  return recorder;
}

void MidiRecorder::take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) {
  if (!message.empty()) record(pc::ticks_to_us(write.time), message);
}

void MidiRecorder::record(std::uint64_t time_us, std::span<const std::uint8_t> message) {
  if (failure_) return;
  follow(message);
  writer_->add(time_us, message);
  if (fd_ < 0) return;
  const std::uint64_t now_us = writer_->last_time_us();
  // Time is checked only when a message arrives: after a flush at 2,000,000 µs, a small backlog
  // waits at 2,999,999 and goes out at 3,000,000. In a silence it waits for the next message or
  // end().
  if (writer_->pending_bytes() < FLUSH_BYTES && now_us < flushed_us_ + FLUSH_INTERVAL_US) return;
  flushed_us_ = now_us;
  write_out(0);
}

void MidiRecorder::follow(std::span<const std::uint8_t> message) {
  // The size check guards the read of message[2] and passes over two-byte channel messages, which
  // affect neither notes nor pedal.
  if (message.size() < 3 || message[0] < MIDI_STATUS_BIT || message[0] >= MIDI_SYSEX) return;
  ChannelNotes& channel = channels_[message[0] & MIDI_CHANNEL_MASK];
  const std::uint8_t kind = message[0] & MIDI_KIND_MASK;
  const std::uint8_t data = message[1], value = message[2];
  if (kind == MIDI_NOTE_ON) {
    // A note-on with velocity 0 counts as a release. The bitset index is unchecked, so data bytes
    // must be below 128.
    channel.sounding[data] = value > 0;
  } else if (kind == MIDI_NOTE_OFF) {
    channel.sounding[data] = false;
  } else if (kind == MIDI_CONTROL_CHANGE) {
    // As the module takes them: resetting the controllers lifts the pedal,
    // all notes off ends the notes (the pedal still holds them), and the
    // mode messages do both.
    if (data == CC_HOLD) channel.hold = value >= CC_HOLD_DOWN;
    if (data == CC_RESET_ALL_CONTROLLERS || data >= CC_OMNI_OFF) channel.hold = false;
    if (data >= CC_ALL_NOTES_OFF) channel.sounding.reset();
  }
}

bool MidiRecorder::end(std::uint64_t end_us) {
  if (failure_) return false;
  // Keeps the closing events from going back before the last message.
  end_us = std::max(end_us, writer_->last_time_us());
  for (int c = 0; c < MIDI_CHANNELS; ++c) {
    ChannelNotes& channel = channels_[static_cast<std::size_t>(c)];
    for (int note = 0; note < 128; ++note) {
      if (!channel.sounding[static_cast<std::size_t>(note)]) continue;
      const std::uint8_t off[] = {static_cast<std::uint8_t>(MIDI_NOTE_OFF | c), static_cast<std::uint8_t>(note),
                                  MIDI_RELEASE_VELOCITY};
      writer_->add(end_us, off);
    }
    if (channel.hold) {
      const std::uint8_t lift[] = {static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE | c), CC_HOLD, 0};
      writer_->add(end_us, lift);
    }
    // Cleared so that a second call adds no further releases.
    channel = ChannelNotes{};
  }
  if (fd_ < 0) return true;
  const bool written = write_out(end_us);
  const int closed = close(fd_);
  fd_ = -1;
  // A close error is recorded only after a good write, so it never replaces an earlier reason.
  if (written && closed != 0) failure_ = "cannot write the recording " + path_ + ": " + std::strerror(errno);
  return !failure_;
}

bool MidiRecorder::write_out(std::uint64_t end_us) {
  out_.clear();
  writer_->take_events(out_);
  // Counted before the end bytes are appended, so the next flush lands on them. From offset 30,
  // 100 event bytes and 4 end bytes make a file of 134, and events_end_ becomes 130.
  const std::uint64_t events = out_.size();
  std::vector<std::uint8_t> end = writer_->end_bytes(end_us);
  out_.insert(out_.end(), end.begin(), end.end());
  // The events and the end of the track first, over the old end, then the
  // length that takes them in.
  int error = write_at(events_end_, out_);
  if (error == 0) error = write_length(events_end_ + out_.size());
  if (error == 0) {
    events_end_ += events;
    end_ = std::move(end);
    return true;
  }
  failure_ = "cannot write the recording " + path_ + ": " + std::strerror(error);
  // The file as it was at the last flush: the old end of the track back in
  // its place (those blocks are the file's already, so this goes through on
  // a full disk too, and below a limit on the file's size), its length, and
  // nothing after it.
  const std::uint64_t old_size = events_end_ + end_.size();
  if (write_at(events_end_, end_) == 0 && write_length(old_size) == 0) {
    (void)!ftruncate(fd_, static_cast<off_t>(old_size));
  }
  return false;
}

int MidiRecorder::write_length(std::uint64_t file_size) {
  // The length counts what follows its own four-byte field, high byte first. With the field at 18,
  // a file of 134 bytes gives 112, stored as 00 00 00 70.
  const std::uint64_t track_length = file_size - midi::SMF_TRACK_LENGTH_OFFSET - 4;
  std::uint8_t length[4];
  for (int i = 0; i < 4; ++i) length[i] = static_cast<std::uint8_t>(track_length >> (24 - 8 * i));
  return write_at(midi::SMF_TRACK_LENGTH_OFFSET, length);
}

int MidiRecorder::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes becomes an error, as returning 0 would mean success and retrying could
    // loop forever.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::vector<std::uint8_t> MidiRecorder::file(std::uint64_t end_us) const { return writer_->file(end_us); }

std::optional<std::string> write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::string(std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Saved because fclose() may change errno. Its own result matters too, since buffered bytes may
  // only be written then.
  const int saved = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) return std::string(std::strerror(saved));
  if (!closed) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace host
