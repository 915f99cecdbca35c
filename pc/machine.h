#pragma once
// The virtual PC: a processor interrupt flag and vector table, an I/O bus
// with its port map, the 8253 timer, the 8259 interrupt controller, an
// optional MPU-401, the BIOS screen and keyboard buffer, and a clock.
//
// Program code runs on the host thread that calls into the machine (see
// pc.h); interrupts are delivered inside those calls, so no second thread
// ever runs program code.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/host_link.h"
#include "pc/io.h"
#include "pc/mpu401.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/processor.h"
#include "pc/types.h"

namespace pc {

// Modelled costs of the machine's operations, in timer clocks. They stand
// for a PC of about 8 MHz whose ISA bus takes a microsecond per access.
struct Costs {
  Ticks port_access = 1;
  Ticks bios_call = 12;
  Ticks dos_call = 24;
  // One pass of `loop` alone, and of three `nop`s and `loop`. With these,
  // 256 empty passes measure 1,024 counts of the mode-3 timer, so
  // calibrate_delay chooses 21 × 1,024 pause passes, and the pause after a
  // system-exclusive message lasts 21,504 × 3 clocks = 54 ms: more than the
  // 40 ms an early MT-32 needs to digest a message before the next one.
  Ticks empty_loop_pass = 2;
  Ticks nop_loop_pass = 3;
};

// The exit status of a run stopped by its time limit, as timeout(1) gives.
inline constexpr int TIME_LIMIT_STATUS = 124;

// How a run of a program ended.
struct RunEnd {
  enum class Reason {
    returned,      // the program's entry returned
    program_exit,  // the program ended itself (con_exit)
    host_stop,     // the host asked it to stop (a StopRequest)
    time_limit,    // it ran past the machine's time limit
  };
  Reason reason;
  int status;
  std::string what;  // in words for the user
};

class Machine {
 public:
  struct Config {
    // With `mpu_present` false there is no interface on the bus at all and
    // its ports read 0xFF.
    bool mpu_present = true;
    // Who takes turns at the service points (see host_link.h); null: no
    // one, and what the machine produces stays in produced_midi().
    Host* host = nullptr;
    // The clock; null gives the machine a virtual clock of its own.
    Clock* clock = nullptr;
    // Virtual time at which the run stops (RunEnd::Reason::time_limit).
    Ticks time_limit = NEVER;
    Costs costs{};
  };

  explicit Machine(const Config& config);
  Machine() : Machine(Config{}) {}
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();

  // Runs a program on the machine, attached to it, until its entry
  // returns, it ends itself, the host stops it or it reaches the time
  // limit; however it ends, its frames are left behind, never unwound.
  // Not reentrant.
  RunEnd run(const std::function<int()>& program);
  // How the last run ended, or how a stretch of run_for() or of platform
  // calls made outside a run was stopped; nothing while it goes on.
  const std::optional<RunEnd>& ended() const { return end_; }

  // --- what the platform calls do (pc.h forwards here) ---
  std::uint8_t in_port(std::uint16_t port);
  void out_port(std::uint16_t port, std::uint8_t value);
  void disable_interrupts();
  void enable_interrupts();
  InterruptHandler get_vector(std::uint8_t number);
  void set_vector(std::uint8_t number, InterruptHandler handler);
  void chain_interrupt(InterruptHandler handler);
  void busy_loop(std::uint32_t passes, Ticks per_pass);
  void wait_step();
  // A BIOS or DOS service call: its cost, then the due interrupts.
  void service_call(Ticks cost);
  std::uint16_t key_peek();
  std::uint16_t key_read();
  // con_exit: the run ends with `status`.
  [[noreturn]] void program_exit(int status);

  // --- state ---
  Ticks now() const { return now_; }
  const Costs& costs() const { return config_.costs; }
  bool interrupts_enabled() const { return interrupt_flag_; }
  bool in_interrupt() const { return handler_depth_ > 0; }
  std::uint64_t irq0_delivered() const { return irq0_delivered_; }
  std::uint64_t irq2_delivered() const { return irq2_delivered_; }
  std::uint32_t bios_tick_count() const { return bios_tick_count_; }
  void count_bios_tick();
  Pit& pit() { return pit_; }
  Pic& pic() { return pic_; }
  Mpu401* mpu() { return mpu_.get(); }
  TextScreen& screen() { return screen_; }
  KeyBuffer& keyboard() { return keyboard_; }
  void set_host(Host* host);
  // The bytes written to the MPU-401 that no host turn has taken yet: with
  // no host, every byte since power-on or the last clear.
  const std::vector<MpuWrite>& produced_midi() const { return produced_; }
  void clear_produced_midi() { produced_.clear(); }
  // How many times the program asked for a key and found none.
  std::uint64_t empty_key_polls() const { return empty_key_polls_; }

  // A service point: lets virtual time pass while the machine does
  // nothing, up to `t` or to the first interrupt or host turn that can come
  // before it, then gives the host its turn. For polls that found a device
  // busy until `t`, and for idle waits (t = NEVER).
  void idle_until(Ticks t);
  // Runs the machine for `duration` of idle time: interrupts are served
  // as they fall due. For tests and for hosts that drive the machine; it
  // returns early when the stretch is stopped (ended()).
  void run_for(Ticks duration);

  // Maps ports first..last to `device` (offsets from `first`). A range that
  // overlaps one already mapped, or finds the map full, throws
  // std::logic_error with a message that names the ports.
  void map_ports(std::uint16_t first, std::uint16_t last, IoDevice* device);

  // What the programs asked of the devices that the machine does not model,
  // counted (see Pit, Pic and Mpu401), so that a test can assert that a run
  // never needed it.
  struct Unmodelled {
    std::uint64_t timer = 0;
    std::uint64_t interrupt_controller = 0;
    Mpu401::Unmodelled mpu;
    bool any() const { return timer || interrupt_controller || mpu.queue_overruns || mpu.commands || mpu.data_in_command_mode; }
  };
  Unmodelled unmodelled() const;

 private:
  struct PortRange {
    std::uint16_t first = 0, last = 0;
    IoDevice* device = nullptr;
  };

  void advance(Ticks cost);
  void update_devices();
  void deliver_interrupts();
  Ticks next_interrupt_time() const;
  // The earlier of the next interrupt and the next turn the host asked for.
  Ticks next_event_time() const;
  PortRange* find_range(std::uint16_t port);
  void check_time_limit();
  [[gnu::cold, gnu::noinline]] void stop_at_time_limit();
  // Lets virtual time pass up to `t` or the first interrupt or host turn
  // that can come before it.
  void pass_time_until(Ticks t);
  // Gives the host its turn (when there is one) and takes its answer.
  void host_turn(TurnKind kind);
  // A turn at a service point, where a stop the host asked for ends the run.
  void service_point(TurnKind kind);
  // Ends the run (or, outside one, the stretch) with `end`; inside a run
  // it does not return.
  void stop(RunEnd end);
  void record_midi(std::uint8_t byte, bool command, bool uart);

  Config config_;
  VirtualClock own_clock_;
  Clock* clock_;
  bool real_clock_;  // clock_->real(), asked once
  Ticks now_ = 0;
  bool interrupt_flag_ = true;
  int handler_depth_ = 0;
  std::array<InterruptHandler, 256> vectors_{};
  std::array<PortRange, 8> ports_{};
  std::size_t port_ranges_ = 0;
  Pit pit_;
  Pic pic_;
  std::unique_ptr<Mpu401> mpu_;
  TextScreen screen_;
  KeyBuffer keyboard_;
  Host* host_ = nullptr;
  Ticks host_due_at_ = 0;  // the first turn comes at the first platform call
  std::uint64_t host_due_at_interrupts_ = ~std::uint64_t{0};
  Ticks host_poll_at_ = NEVER;
  std::optional<StopRequest> stop_requested_;
  std::vector<MpuWrite> produced_;
  std::unique_ptr<Processor> processor_;
  std::optional<RunEnd> end_;
  std::uint64_t irq0_delivered_ = 0;
  std::uint64_t irq2_delivered_ = 0;
  std::uint32_t bios_tick_count_ = 0;
  std::uint64_t empty_key_polls_ = 0;
};

// The data-port bytes of `writes`, in order.
std::vector<std::uint8_t> data_bytes(std::span<const MpuWrite> writes);

// The machine that the platform calls of pc.h act on.
Machine& current_machine();
// Makes `machine` the current one (null detaches).
void attach(Machine* machine);

// Attaches a machine for the lifetime of the scope, then puts back the one
// that was attached before.
class AttachScope {
 public:
  explicit AttachScope(Machine& machine);
  ~AttachScope();
  AttachScope(const AttachScope&) = delete;
  AttachScope& operator=(const AttachScope&) = delete;

 private:
  Machine* previous_;
};

}  // namespace pc
