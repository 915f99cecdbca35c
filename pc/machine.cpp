/*
 * Carries out platform calls by moving virtual time on and then letting the devices, the host and
 * the interrupts catch up with it. A typical call goes through service_call first and does its own
 * work after, so that it sees the devices as they stand at the new time. Waits go through
 * pass_time_until instead, which moves straight towards the next event, and through service_point,
 * where the host takes its turn and a requested stop takes effect. Inside a run stop() leaves the
 * program's frames for good; outside one it records the end and returns.
 */
#include "pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace pc {

namespace {
Machine* g_current = nullptr;

// The longest text, "0xFFFF", takes seven characters with its terminator, so eight are enough.
std::string hex_port(std::uint16_t port) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%03X", port);
  return text;
}
}  // namespace

std::vector<std::uint8_t> data_bytes(std::span<const MpuWrite> writes) {
  std::vector<std::uint8_t> bytes;
  for (const MpuWrite& w : writes) {
    if (!w.command) bytes.push_back(w.byte);
  }
  return bytes;
}

Machine& current_machine() {
  if (!g_current) {
    std::fputs("virtual PC: a platform call with no machine attached\n", stderr);
    std::abort();
  }
  return *g_current;
}

void attach(Machine* machine) { g_current = machine; }

// Scopes must end in the reverse order of their creation, or the wrong machine is put back.
AttachScope::AttachScope(Machine& machine) : previous_(g_current) { g_current = &machine; }
AttachScope::~AttachScope() { g_current = previous_; }

Machine::Machine(const Config& config)
    : config_(config), clock_(config.clock ? config.clock : &own_clock_), real_clock_(clock_->real()), pit_(now_) {
  // Power-on: the BIOS owns every hardware interrupt, and the system clock
  // handler counts the ticks of the timer.
  for (int irq = 0; irq < 8; ++irq) vectors_[IRQ_BASE_VECTOR + static_cast<std::size_t>(irq)] = bios_default_irq_isr;
  vectors_[TIMER_VECTOR] = bios_clock_isr;
  map_ports(PIC_COMMAND_PORT, PIC_DATA_PORT, &pic_);
  map_ports(PIT_CHANNEL0_PORT, PIT_CONTROL_PORT, &pit_);
  if (config.mpu_present) {
    Mpu401::Lines lines;
    lines.irq = [this](bool level) { level ? pic_.raise(MPU_IRQ) : pic_.lower(MPU_IRQ); };
    lines.midi_out = [this](std::uint8_t byte, bool command, bool uart) { record_midi(byte, command, uart); };
    // The constructor of the MPU-401 resets it and so already drives the interrupt line; pic_ is
    // declared before mpu_ and exists by then.
    mpu_ = std::make_unique<Mpu401>(now_, std::move(lines));
    map_ports(MPU_DEFAULT_PORT, MPU_DEFAULT_PORT + 1, mpu_.get());
  }
  set_host(config.host);
}

// Drops whatever the previous host had asked for. A due time of 0 has always come, so the new host
// gets a turn at the next device update, along with the bytes still waiting in produced_.
void Machine::set_host(Host* host) {
  host_ = host;
  host_due_at_ = 0;
  host_due_at_interrupts_ = ~std::uint64_t{0};
  host_poll_at_ = NEVER;
}

void Machine::record_midi(std::uint8_t byte, bool command, bool uart) {
  produced_.push_back({now_, irq0_delivered_, command, uart, byte});
}

// Clears only the last outcome and a pending stop: time, vectors and devices carry over from one
// run to the next. end_ is filled either by the lambda below or by stop() before it halts the
// processor, which is what the final dereference relies on.
RunEnd Machine::run(const std::function<int()>& program) {
  end_.reset();
  stop_requested_.reset();
  if (!processor_) processor_ = std::make_unique<Processor>();
  AttachScope attached(*this);
  processor_->run([&] {
    const int status = program();
    end_ = RunEnd{RunEnd::Reason::returned, status, "the program returned"};
  });
  return *end_;
}

// The first end recorded wins; a later one does not replace it.
void Machine::stop(RunEnd end) {
  if (!end_) end_ = std::move(end);
  if (processor_ && processor_->running()) processor_->halt();
}

void Machine::program_exit(int status) {
  stop({RunEnd::Reason::program_exit, status, "the program ended"});
  // Reached only when no run is in progress, since stop() returned; a noreturn function must not
  // go on from here.
  std::fputs("virtual PC: the program ended outside a run\n", stderr);
  std::abort();
}

void Machine::host_turn(TurnKind kind) {
  if (!host_) return;
  const Turn turn{kind, now_, irq0_delivered_, produced_, screen_, keyboard_};
  TurnReply reply = host_->turn(turn);
  // The turn's midi span looks into this vector, so it may be emptied only once the host has
  // returned.
  produced_.clear();
  host_due_at_ = reply.due_at;
  host_due_at_interrupts_ = reply.due_at_interrupts;
  host_poll_at_ = reply.poll_at;
  if (reply.stop && !stop_requested_) stop_requested_ = std::move(reply.stop);
}

// Also carries out a stop that an earlier turn of kind `due` left pending, even if this turn's
// reply asks for none.
void Machine::service_point(TurnKind kind) {
  host_turn(kind);
  if (stop_requested_) stop({RunEnd::Reason::host_stop, stop_requested_->status, stop_requested_->reason});
}

Machine::~Machine() {
  if (g_current == this) g_current = nullptr;
}

void Machine::map_ports(std::uint16_t first, std::uint16_t last, IoDevice* device) {
  const std::string range = hex_port(first) + "-" + hex_port(last);
  if (first > last) throw std::logic_error("virtual PC: the port range " + range + " is empty");
  for (std::size_t i = 0; i < port_ranges_; ++i) {
    // Both ends are inclusive: with 0x20-0x21 mapped, a new range 0x21-0x22 overlaps, as 0x21 <=
    // 0x21 and 0x20 <= 0x22.
    if (first <= ports_[i].last && ports_[i].first <= last) {
      throw std::logic_error("virtual PC: ports " + range + " overlap the mapped ports " + hex_port(ports_[i].first) +
                             "-" + hex_port(ports_[i].last));
    }
  }
  if (port_ranges_ == ports_.size()) {
    throw std::logic_error("virtual PC: no room in the port map for ports " + range);
  }
  ports_[port_ranges_++] = {first, last, device};
}

Machine::Unmodelled Machine::unmodelled() const {
  Unmodelled u;
  u.timer = pit_.unmodelled();
  u.interrupt_controller = pic_.unmodelled();
  if (mpu_) u.mpu = mpu_->unmodelled();
  return u;
}

Machine::PortRange* Machine::find_range(std::uint16_t port) {
  for (std::size_t i = 0; i < port_ranges_; ++i) {
    if (port >= ports_[i].first && port <= ports_[i].last) return &ports_[i];
  }
  return nullptr;
}

void Machine::check_time_limit() {
  if (now_ >= config_.time_limit) [[unlikely]] stop_at_time_limit();
}

void Machine::stop_at_time_limit() {
  stop({RunEnd::Reason::time_limit, TIME_LIMIT_STATUS, "the run went past its time limit"});
}

// Moves time only. Timer edges and host turns passed on the way are noticed by the update_devices
// that follows.
void Machine::advance(Ticks cost) {
  now_ += cost;
  if (real_clock_) clock_->advanced(now_);
  check_time_limit();
}

void Machine::update_devices() {
  // However many edges have passed since the last look, they make one request.
  if (pit_.take_edges(now_) > 0) pic_.raise(TIMER_IRQ);
  if (host_ && (now_ >= host_due_at_ || now_ >= host_poll_at_ || irq0_delivered_ >= host_due_at_interrupts_)) {
    host_turn(TurnKind::due);
  }
}

void Machine::deliver_interrupts() {
  while (interrupt_flag_) {
    const int irq = pic_.acknowledge();
    if (irq < 0) return;
    // Counted before the handler runs, so bytes that the handler writes to the MPU-401 carry a
    // tick that includes this interrupt.
    if (irq == TIMER_IRQ) ++irq0_delivered_;
    if (irq == MPU_IRQ) ++irq2_delivered_;
    const InterruptHandler handler = vectors_[IRQ_BASE_VECTOR + static_cast<std::size_t>(irq)];
    // The processor clears the interrupt flag on entry; the return from
    // interrupt restores the flags, and with them the set flag.
    interrupt_flag_ = false;
    ++handler_depth_;
    // Platform calls made by the handler come back into deliver_interrupts, and the cleared flag
    // keeps them from nesting unless the handler enables interrupts itself.
    if (handler) handler();
    --handler_depth_;
    interrupt_flag_ = true;
  }
}

void Machine::service_call(Ticks cost) {
  advance(cost);
  update_devices();
  deliver_interrupts();
}

// Only the timer raises a request through the passing of time alone, so its next edge is the one
// future interrupt to look for.
Ticks Machine::next_interrupt_time() const {
  if (!interrupt_flag_) return NEVER;
  if (pic_.pending() >= 0) return now_;
  return pic_.would_deliver(TIMER_IRQ) ? pit_.next_edge() : NEVER;
}

Ticks Machine::next_event_time() const {
  const Ticks interrupt = next_interrupt_time();
  // host_poll_at_ is left out on purpose: it must not wake an idle machine.
  return host_ ? std::min(interrupt, host_due_at_) : interrupt;
}

// May stop short of `t` at an earlier event. It raises a timer request that has come due but
// delivers nothing; that is left to the caller or the next platform call.
void Machine::pass_time_until(Ticks t) {
  const Ticks target = std::min(t, next_event_time());
  if (target <= now_) return;
  const Ticks reached = clock_->idle(now_, target);
  if (reached > now_) {
    now_ = reached;
    check_time_limit();
  }
  update_devices();
}

void Machine::idle_until(Ticks t) {
  pass_time_until(t);
  service_point(TurnKind::idle);
}

void Machine::run_for(Ticks duration) {
  end_.reset();
  const Ticks end = now_ + duration;
  // Outside a run stop() returns, so the loop has to look at end_ itself.
  while (now_ < end && !end_) {
    idle_until(end);
    deliver_interrupts();
    if (now_ < end && !end_ && next_event_time() == NEVER) {
      // Nothing can happen any more: let the rest of the time pass at once.
      now_ = clock_->idle(now_, end);
      check_time_limit();
      update_devices();
    }
  }
}

// The value returned is the one read before the wait. If a read at 1000 is unchanged until 1300
// and a timer edge is due at 1100, time moves to 1100, the program still gets the busy status, and
// it polls again.
std::uint8_t Machine::in_port(std::uint16_t port) {
  service_call(config_.costs.port_access);
  PortRange* range = find_range(port);
  if (!range) return 0xFF;
  const auto offset = static_cast<std::uint16_t>(port - range->first);
  const PortRead read = range->device->read(offset);
  // A poll that finds the device busy learns nothing new until it is
  // ready: the machine idles there. On the real clock that is a service
  // point, where the host takes the bytes while the device sends them; on
  // the virtual clock nothing outside waits for them, and the next turn
  // takes them in order, with their times.
  if (read.unchanged_until > now_) {
    if (real_clock_) {
      idle_until(read.unchanged_until);
    } else {
      pass_time_until(read.unchanged_until);
    }
  }
  return read.value;
}

// A write to an unmapped port costs its time and is dropped. An interrupt that the write raises,
// such as for an acknowledge byte, waits for the next platform call.
void Machine::out_port(std::uint16_t port, std::uint8_t value) {
  service_call(config_.costs.port_access);
  if (PortRange* range = find_range(port)) range->device->write(static_cast<std::uint16_t>(port - range->first), value);
}

void Machine::disable_interrupts() {
  // Interrupts already due are delivered before the flag goes down.
  service_call(0);
  interrupt_flag_ = false;
}

void Machine::enable_interrupts() {
  // Runs with the flag as it was, so a request held back until now is delivered at the next
  // platform call, not in this one.
  service_call(0);
  interrupt_flag_ = true;
}

InterruptHandler Machine::get_vector(std::uint8_t number) {
  service_call(0);
  return vectors_[number];
}

void Machine::set_vector(std::uint8_t number, InterruptHandler handler) {
  service_call(0);
  vectors_[number] = handler;
}

void Machine::chain_interrupt(InterruptHandler handler) {
  if (handler) handler();
}

void Machine::busy_loop(std::uint32_t passes, Ticks per_pass) {
  service_call(0);
  std::uint64_t remaining = passes;
  while (remaining > 0) {
    // Run passes in one stretch up to the pass in which the next event
    // falls; the host's work is per event, not per pass.
    const Ticks next = next_event_time();
    std::uint64_t chunk = remaining;
    if (next != NEVER && per_pass > 0) {
      const Ticks gap = next > now_ ? next - now_ : 0;
      // Rounds up to the pass that reaches the event: a gap of 10 at 3 clocks a pass gives 4
      // passes, 12 clocks. An event already due gives 0, raised to 1 so that the loop gets on.
      // Time spent in handlers uses up no passes and lengthens the pause.
      chunk = std::clamp<std::uint64_t>((gap + per_pass - 1) / per_pass, 1, remaining);
    }
    advance(chunk * per_pass);
    remaining -= chunk;
    update_devices();
    deliver_interrupts();
    // A pause is the program's idle time too.
    service_point(TurnKind::idle);
  }
}

void Machine::wait_step() {
  service_call(config_.costs.empty_loop_pass);
  idle_until(NEVER);
}

void Machine::count_bios_tick() { ++bios_tick_count_; }

std::uint16_t Machine::key_peek() {
  service_call(config_.costs.bios_call);
  if (keyboard_.empty()) {
    ++empty_key_polls_;
    service_point(TurnKind::key_poll);
    // The host may have typed a key in its turn, which is then returned at once. A key that comes
    // during the idle wait below is found by the next peek.
    if (keyboard_.empty()) {
      idle_until(NEVER);
      return 0;
    }
  }
  const std::uint16_t key = keyboard_.front();
  // Zero means "no key" to the caller, so a key whose code is zero is given as 0xFFFF.
  return key == 0 ? 0xFFFF : key;
}

std::uint16_t Machine::key_read() {
  // Each round's service_call delivers the interrupt that ended the last wait, so handlers go on
  // running while the program waits for a key.
  for (;;) {
    service_call(config_.costs.bios_call);
    if (!keyboard_.empty()) {
      const std::uint16_t key = keyboard_.pop();
      return key == 0 ? 0xFFFF : key;
    }
    ++empty_key_polls_;
    service_point(TurnKind::key_poll);
    if (keyboard_.empty()) idle_until(NEVER);
  }
}

}  // namespace pc
