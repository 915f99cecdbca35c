#include "pc/processor.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define PC_ASAN_FIBERS 1
#endif

namespace pc {

namespace {

// The processor whose entry() is about to run: makecontext passes no
// pointer portably.
thread_local Processor* t_starting = nullptr;

// A stack left by a processor that is gone, kept for the next: the export
// runs a machine per selection, and a fresh mapping costs its page faults
// each time.
struct SpareStack {
  void* mapping = nullptr;
  std::size_t bytes = 0;
  ~SpareStack() {
    if (mapping) munmap(mapping, bytes);
  }
};
thread_local SpareStack t_spare;

// Tells the address sanitizer, where there is one, that the stack in use
// changes; without it, it takes the program's stack for a corrupt one.
void start_switch(void** fake_stack, const void* bottom, std::size_t size) {
#ifdef PC_ASAN_FIBERS
  __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
  (void)fake_stack, (void)bottom, (void)size;
#endif
}

void finish_switch(void* fake_stack, const void** bottom, std::size_t* size) {
#ifdef PC_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, bottom, size);
#else
  (void)fake_stack, (void)bottom, (void)size;
#endif
}

}  // namespace

struct Processor::Context {
  ucontext_t host{};
  ucontext_t program{};
  void* stack = nullptr;  // the mapping, its lowest page a guard
  std::size_t mapped = 0;
  void* host_fake_stack = nullptr;
  const void* host_bottom = nullptr;
  std::size_t host_size = 0;
};

Processor::Processor() : context_(new Context) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  context_->mapped = STACK_BYTES + page;
  if (t_spare.mapping && t_spare.bytes == context_->mapped) {
    context_->stack = std::exchange(t_spare.mapping, nullptr);
    return;
  }
  context_->stack = mmap(nullptr, context_->mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
  if (context_->stack == MAP_FAILED) {
    std::fputs("virtual PC: no memory for the processor's stack\n", stderr);
    std::abort();
  }
  // An overflow of the program's stack faults on the guard page rather than
  // writing over whatever lies below.
  mprotect(context_->stack, page, PROT_NONE);
}

Processor::~Processor() {
  if (t_spare.mapping) {
    munmap(context_->stack, context_->mapped);
  } else {
    t_spare.mapping = context_->stack;
    t_spare.bytes = context_->mapped;
  }
  delete context_;
}

void Processor::run(const std::function<void()>& program) {
  if (running_) {
    std::fputs("virtual PC: a program started while another runs\n", stderr);
    std::abort();
  }
  program_ = &program;
  escaped_ = nullptr;
  Context& c = *context_;
  getcontext(&c.program);
  const std::size_t page = c.mapped - STACK_BYTES;
  c.program.uc_stack.ss_sp = static_cast<char*>(c.stack) + page;
  c.program.uc_stack.ss_size = STACK_BYTES;
  c.program.uc_link = nullptr;
  makecontext(&c.program, &Processor::entry, 0);
  t_starting = this;
  running_ = true;
  // getcontext returns a second time when the program leaves (setcontext
  // in leave()). No swapcontext: the address sanitizer warns of it, while
  // the two halves it is made of are safe with the annotations.
  volatile bool entered = false;
  getcontext(&c.host);
  if (!entered) {
    entered = true;
    start_switch(&c.host_fake_stack, c.program.uc_stack.ss_sp, STACK_BYTES);
    setcontext(&c.program);
  }
  finish_switch(c.host_fake_stack, nullptr, nullptr);
  running_ = false;
  program_ = nullptr;
  if (escaped_) std::rethrow_exception(std::exchange(escaped_, nullptr));
}

void Processor::entry() {
  Processor* self = t_starting;
  t_starting = nullptr;
  Context& c = *self->context_;
  finish_switch(nullptr, &c.host_bottom, &c.host_size);
  try {
    (*self->program_)();
  } catch (...) {
    self->escaped_ = std::current_exception();
  }
  self->leave();
}

void Processor::halt() {
  if (!running_) {
    std::fputs("virtual PC: a program halted outside a run\n", stderr);
    std::abort();
  }
  leave();
}

void Processor::leave() {
  Context& c = *context_;
  // Null: the program's stack is left for good, so the sanitizer may drop
  // what it kept for it.
  start_switch(nullptr, c.host_bottom, c.host_size);
  setcontext(&c.host);
  std::abort();  // setcontext returns only when it failed
}

}  // namespace pc
