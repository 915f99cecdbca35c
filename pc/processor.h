#pragma once
// The processor that program code runs on: a stack of its own, entered
// from the host's and left either when the program returns or when the
// machine halts it. A halted program is never resumed: its frames are left
// as they stand, as a PC's are when it is switched off, and nothing is
// thrown through them. Program code is plain code over fixed state, so
// nothing on that stack needs undoing.

#include <cstddef>
#include <exception>
#include <functional>
#include <utility>

namespace pc {

class Processor {
 public:
  Processor();
  ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // Runs `program` on the processor's stack and returns when it returns or
  // calls halt(). Not reentrant: one program at a time. An exception that
  // escapes `program` comes out of run() again, on the caller's stack.
  void run(const std::function<void()>& program);
  // Whether the caller runs on the processor, inside run().
  bool running() const { return running_; }
  // From the program (running() true): leaves it for good; run() returns.
  [[noreturn]] void halt();

  // The stack's size: room for the program and for the host's turns,
  // which run inside its platform calls (rendering, drawing, files).
  static constexpr std::size_t STACK_BYTES = std::size_t{8} << 20;

 private:
  struct Context;
  static void entry();
  [[noreturn]] void leave();

  Context* context_;
  const std::function<void()>* program_ = nullptr;
  std::exception_ptr escaped_;
  bool running_ = false;
};

}  // namespace pc
