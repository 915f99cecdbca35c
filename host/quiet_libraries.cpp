#include "host/quiet_libraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>

namespace host {

namespace {

void ignore_jack_message(const char*) {}
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// Stands in front of std::cerr's own buffer and passes everything on but
// RtAudio's messages. RtAudio writes those with one `<<` of a text that
// starts "\nRtApi", followed by std::endl, whatever error callback is set;
// the host itself writes on stderr through stdio, never std::cerr.
class RtAudioFilter final : public std::streambuf {
 public:
  explicit RtAudioFilter(std::streambuf* next) : next_(next) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (std::string_view(text, static_cast<std::size_t>(count)).starts_with("\nRtApi")) {
      dropping_endl_ = true;
      return count;
    }
    dropping_endl_ = false;
    return next_->sputn(text, count);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (dropping_endl_ && traits_type::to_char_type(c) == '\n') {
      dropping_endl_ = false;
      return c;
    }
    dropping_endl_ = false;
    return next_->sputc(traits_type::to_char_type(c));
  }
  int sync() override { return next_->pubsync(); }

 private:
  std::streambuf* next_;
  // Whether the next newline on this thread is the std::endl of a message
  // just dropped.
  static thread_local bool dropping_endl_;
};

thread_local bool RtAudioFilter::dropping_endl_ = false;

}  // namespace

void keep_audio_libraries_quiet() {
  static std::once_flag once;
  std::call_once(once, [] {
    setenv("JACK_NO_START_SERVER", "1", 0);
    jack_set_error_function(ignore_jack_message);
    jack_set_info_function(ignore_jack_message);
    snd_lib_error_set_handler(ignore_alsa_message);
    // Never destroyed: RtAudio may write from its own threads until the end.
    static auto* const filter = new RtAudioFilter(std::cerr.rdbuf());
    std::cerr.rdbuf(filter);
  });
}

}  // namespace host
