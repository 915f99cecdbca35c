// A small demonstration of the driver on the virtual PC: it brings the
// driver up, plays a short two-part tune on tracks 0 and 1, shuts the
// driver down and reports what went to the MPU-401.
//
//   sampler_demo [--midi=log:PATH|raw:PATH] [--realtime]
//
// Without --midi the bytes are logged to sampler_demo.log. The clock is
// virtual (the run takes a moment) unless --realtime is given.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/host_turns.h"
#include "host/midi_files.h"
#include "mididrv/driver.h"
#include "mididrv/tick_timer.h"
#include "mididrv/tracks.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// A hornpipe-like tune in G major at 7 ticks a sixteenth (about 130 beats
// a minute), played twice; the bass walks the harmony in quarters.
std::uint8_t demo_streams[] = {
    // Melody, track 0: brass, velocity 100, slightly detached.
    CMD_PROGRAM, 61, CMD_VELOCITY, 100, CMD_ARTICULATION, 2, CMD_PAN, 48,
    CMD_LOOP_OUTER, 0,
    67, 7, 71, 7, 74, 14, 71, 7, 67, 7, 74, 14,   // G B D  B G D
    72, 7, 71, 7, 69, 7, 67, 7, 66, 14, 62, 14,   // C B A G F# D
    67, 7, 69, 7, 71, 7, 72, 7, 74, 14, 79, 14,   // G A B C D G
    CMD_CHORD, 3, 66, 69, 74, 14, 0, 14,          // D7 stab, rest
    78, 7, 76, 7, 74, 7, 72, 7, 71, 14, 69, 14,   // F# E D C B A
    67, 28, 0, 28,                                // G
    CMD_LOOP_OUTER, 1,
    CMD_VOLUME_SLIDE, 4, 0xFC,                    // fade out
    67, 56,
    CMD_VOLUME_SLIDE, 0, 0,
    0, 0,
};
// Bass, track 1: fingered bass in quarters.
std::uint8_t demo_bass[] = {
    CMD_PROGRAM, 32, CMD_VELOCITY, 90, CMD_ARTICULATION, 4, CMD_PAN, 80,
    CMD_LOOP_OUTER, 0,
    43, 28, 50, 28, 43, 28, 50, 28,
    48, 28, 50, 28, 43, 28, 50, 28,
    45, 28, 50, 28, 43, 28, 38, 28,
    43, 28, 50, 28, 43, 56,
    CMD_LOOP_OUTER, 1,
    43, 56,
    0, 0,
};

// The demonstration itself, as program code on the virtual PC.
int play_demo() {
  if (driver_init() != 0) {
    pc::con_write_line("Couldn't find Roland card!");
    driver_release();
    return 1;
  }
  start_track(track_set.tracks[0], demo_streams, nullptr);
  start_track(track_set.tracks[1], demo_bass, nullptr);
  // The tune lasts about 16 s; a minute of ticks is plenty.
  play_until_idle(61 * 60);
  all_sound_off();
  driver_shutdown();
  return 0;
}

class Counter final : public host::MidiOut {
 public:
  void take(const pc::MpuWrite& write, std::span<const std::uint8_t>) override { write.command ? ++commands : ++data; }
  unsigned long data = 0, commands = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string destination = "log:sampler_demo.log";
  bool realtime = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--midi=", 7) == 0) {
      destination = argv[i] + 7;
    } else if (std::strcmp(argv[i], "--realtime") == 0) {
      realtime = true;
    } else {
      std::fprintf(stderr, "sampler_demo: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  auto opened = host::open_file_destination(destination);
  if (!opened) {
    std::fprintf(stderr, "sampler_demo: %s\n", opened.error().message.c_str());
    return host::exit_status(opened.error().kind);
  }
  const std::unique_ptr<host::Destination> file = std::move(*opened);
  Counter sink;
  host::MidiStream stream({file.get(), &sink});
  host::HostTurns turns(stream, nullptr);
  pc::RealClock real_clock;
  pc::Machine::Config config;
  config.host = &turns;
  if (realtime) config.clock = &real_clock;
  pc::Machine machine(config);

  std::printf("Playing the demonstration tune on the virtual PC (%s clock)...\n", realtime ? "real" : "virtual");
  const pc::RunEnd end = machine.run(play_demo);
  stream.take(machine.produced_midi());
  file->flush();
  if (const auto failed = file->failure()) {
    std::fprintf(stderr, "sampler_demo: %s\n", failed->c_str());
    return host::STATUS_OUTPUT;
  }
  const int status = end.status;
  std::printf("%s\n%lu data bytes and %lu commands went to the MPU-401 in %.2f s of virtual time (%llu timer interrupts).\n"
              "MIDI output: %s\n",
              status == 0 ? "Done." : "Couldn't find Roland card!", sink.data, sink.commands,
              static_cast<double>(machine.now()) / static_cast<double>(pc::PIT_INPUT_HZ),
              static_cast<unsigned long long>(machine.irq0_delivered()), destination.c_str());
  return status;
}
