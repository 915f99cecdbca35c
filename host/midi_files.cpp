/*
 * Writes what the MPU-401 was sent to a file, as text lines or as raw data-port bytes, and opens
 * either kind from its "log:" or "raw:" name. Raw bytes for a regular file collect in a buffer;
 * those for a FIFO or a device go out at once, and through the mute filter as whole messages once
 * the mutes have changed. silence() keeps the bytes that bring the stream back, and the next byte
 * that is not real-time decides whether they are sent. After a recorded failure, or once the
 * reader has gone, nothing more is written.
 */
#include "host/midi_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hardware/hardware.h"

namespace host {

MidiLogSink::MidiLogSink(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

MidiLogSink::~MidiLogSink() {
  if (file_) std::fclose(file_);
}

void MidiLogSink::check(bool written) {
  if (written) return;
  // errno must still be that of the call whose result was passed in, so nothing may come between
  // that call and check().
  record_failure("cannot write the MIDI log " + path_ + ": " + std::strerror(errno));
}

void MidiLogSink::take(const pc::MpuWrite& write, std::span<const std::uint8_t>) {
  if (failure()) return;
  // A command byte 3F at 1500 µs and tick 2 gives "1500 2 c 3f". stdio buffers the lines, so a
  // full disk may show only at a later line or in flush().
  check(std::fprintf(file_, "%llu %llu %c %02x\n", static_cast<unsigned long long>(pc::ticks_to_us(write.time)),
                     static_cast<unsigned long long>(write.tick), write.command ? 'c' : 'd', write.byte) > 0);
}

void MidiLogSink::flush() {
  if (!failure()) check(std::fflush(file_) == 0);
}

MidiRawSink::MidiRawSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
  struct stat st {};
  regular_file_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

MidiRawSink::~MidiRawSink() {
  flush();
  if (fd_ >= 0) close(fd_);
}

bool MidiRawSink::write_out(const std::uint8_t* bytes, std::size_t n) {
  // write() may take fewer bytes than asked: of 10 with 4 taken, the loop goes on with the 6
  // behind them. An interrupted call is simply repeated.
  while (n > 0 && !gone_ && !failure()) {
    const ssize_t written = ::write(fd_, bytes, n);
    if (written >= 0) {
      bytes += written;
      n -= static_cast<std::size_t>(written);
    } else if (errno != EINTR) {
      const std::string reason = std::strerror(errno);
      if (regular_file_) {
        record_failure("cannot write raw MIDI to " + path_ + ": " + reason);
      } else {
        gone_ = true;
        notice("raw:" + path_ + " can no longer be written (" + reason + "); its MIDI bytes are dropped from now on");
      }
    }
  }
  return n == 0;
}

void MidiRawSink::write_message(std::span<const std::uint8_t> message) { put(message); }

void MidiRawSink::take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) {
  if (write.command || gone_ || failure()) return;
  if (!regular_file_) {
    MuteFilter* mutes = mute_filter();
    if (whole_messages_) {
      // Bytes that complete no message are not written here, as they come again within the whole
      // one. whole_messages_ is set only where a filter was found, so `mutes` is not tested.
      if (!message.empty()) mutes->pass(message, [this](std::span<const std::uint8_t> m) { write_message(m); });
      return;
    }
    pass_byte(write.byte);
    if (!mutes || message.empty()) return;
    mutes->seen(message);
    // The byte that ends the message is out and the filter has seen the message, so whole messages
    // can start with the next one.
    if (switch_pending_) {
      switch_pending_ = false;
      whole_messages_ = true;
      mutes->update([this](std::span<const std::uint8_t> m) { write_message(m); });
    }
    return;
  }
  pass_byte(write.byte);
}

void MidiRawSink::put(std::span<const std::uint8_t> bytes) {
  if (!regular_file_) {
    write_out(bytes.data(), bytes.size());
    return;
  }
  for (const std::uint8_t byte : bytes) {
    buffer_[held_++] = byte;
    // The byte that fills the buffer empties it, so there is room for at least one more whenever
    // put() is entered.
    if (held_ == sizeof buffer_) flush();
  }
}

void MidiRawSink::pass_byte(std::uint8_t byte) {
  // Real-time bytes may stand inside a message, so they pass and leave the cut open. A status byte
  // starts afresh and needs nothing repeated; only a data byte needs resume_ before it.
  if (cut_ && byte < MIDI_REAL_TIME) {
    cut_ = false;
    if (byte < MIDI_STATUS_BIT) put(resume_);
  }
  put({&byte, 1});
}

void MidiRawSink::flush() {
  write_out(buffer_, held_);
  held_ = 0;
}

void MidiRawSink::mutes_changed(pc::Ticks, const midi::Parser& stream) {
  MuteFilter* mutes = mute_filter();
  if (!mutes || regular_file_ || gone_) return;
  // From the next message on: one under way goes out as it began.
  if (!whole_messages_ && !stream.between_messages()) {
    switch_pending_ = true;
    return;
  }
  whole_messages_ = true;
  mutes->update([this](std::span<const std::uint8_t> m) { write_message(m); });
}

void MidiRawSink::silence(const midi::Parser& stream) {
  flush();
  // A stream cut inside a system-exclusive message ends it first (once:
  // a second silence finds it ended). Whole messages leave none open.
  const bool sysex_open = stream.in_sysex() && !whole_messages_ && !cut_;
  const auto bytes = silence_bytes(sysex_open);
  // This goes past buffer_, so the flush above must come first, or held bytes would land behind
  // the silence.
  write_out(bytes.data(), bytes.size());
  const auto resume = stream.resume_bytes();
  resume_.assign(resume.begin(), resume.end());
  cut_ = true;
}

namespace {

// Opens a FIFO for writing. Opening blocks until a program reads it, so
// when none does yet, the user is told what the run waits for.
int open_fifo(const std::string& path, const Notify& notify) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    // Non-blocking mode served only to find out whether a reader is there. Left on, a full pipe
    // would fail with EAGAIN, which write_out() would take for a reader that went away.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  // ENXIO is how a non-blocking open says that the FIFO has no reader; for any other error the
  // caller reports errno.
  if (errno != ENXIO) return -1;
  notify("raw:" + path + " is a FIFO that no program reads yet: waiting for a reader (Ctrl+C gives up)");
  int blocking;
  do {
    blocking = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } while (blocking < 0 && errno == EINTR);
  return blocking;
}

}  // namespace

Result<std::unique_ptr<Destination>> open_file_destination(const std::string& destination, const Notify& notify) {
  const auto colon = destination.find(':');
  // The split is at the first colon, so "raw:a:b" names the path "a:b". Without a colon the path
  // stays empty and is refused below.
  const std::string kind = destination.substr(0, colon);
  const std::string path = colon == std::string::npos ? std::string() : destination.substr(colon + 1);
  if ((kind != "log" && kind != "raw") || path.empty()) {
    return HostError{HostError::Kind::output, "not a file destination: " + destination};
  }
  std::unique_ptr<Destination> opened;
  if (kind == "log") {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
      return HostError{HostError::Kind::output, "cannot write the MIDI log " + path + ": " + std::strerror(errno)};
    }
    opened = std::make_unique<MidiLogSink>(file, path);
  } else {
    struct stat st {};
    // Asked before opening, since a plain open of a FIFO would block before the user is told why.
    // A path that does not exist yet counts as no FIFO and is created.
    const bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    const int fd = fifo ? open_fifo(path, notify) : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      return HostError{HostError::Kind::output, "cannot write raw MIDI to " + path + ": " + std::strerror(errno)};
    }
    opened = std::make_unique<MidiRawSink>(fd, path);
  }
  opened->set_notify(notify);
  return opened;
}

}  // namespace host
