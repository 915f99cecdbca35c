#include "host/midi_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

MidiLogSink::MidiLogSink(std::FILE* file) : file_(file) {}

MidiLogSink::~MidiLogSink() {
  if (file_) std::fclose(file_);
}

void MidiLogSink::mpu_write(const pc::MpuWrite& write) {
  std::fprintf(file_, "%llu %llu %c %02x\n", static_cast<unsigned long long>(pc::ticks_to_us(write.time)),
               static_cast<unsigned long long>(write.tick), write.command ? 'c' : 'd', write.byte);
}

void MidiLogSink::flush() { std::fflush(file_); }

MidiRawSink::MidiRawSink(int fd) : fd_(fd) {
  struct stat st {};
  immediate_ = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

MidiRawSink::~MidiRawSink() {
  flush();
  if (fd_ >= 0) close(fd_);
}

void MidiRawSink::write_out(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd_, bytes, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the reader went away: the bytes have nowhere to go
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
}

void MidiRawSink::mpu_write(const pc::MpuWrite& write) {
  if (write.command) return;
  if (immediate_) {
    write_out(&write.byte, 1);
    return;
  }
  buffer_[held_++] = write.byte;
  if (held_ == sizeof buffer_) flush();
}

void MidiRawSink::flush() {
  write_out(buffer_, held_);
  held_ = 0;
}

void MidiRawSink::silence() {
  flush();
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(0xB0 | channel), 0x7B, 0x00, 0x79, 0x00};
    write_out(bytes, sizeof bytes);
  }
}

std::unique_ptr<pc::MidiSink> open_file_destination(const std::string& destination, std::string& error) {
  const auto colon = destination.find(':');
  const std::string kind = destination.substr(0, colon);
  const std::string path = colon == std::string::npos ? std::string() : destination.substr(colon + 1);
  if ((kind != "log" && kind != "raw") || path.empty()) {
    error = "not a file destination: " + destination;
    return nullptr;
  }
  if (kind == "log") {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
      error = "cannot write the MIDI log " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<MidiLogSink>(file);
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write raw MIDI to " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<MidiRawSink>(fd);
}

}  // namespace host
