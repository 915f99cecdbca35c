#pragma once
// A JACK server of a test's own on the dummy driver: started under a name
// no other test uses, one server at a time across processes, and stopped by
// its process id at the end, even when the test failed. Used by the tests
// and benchmarks that need a real server (Debian package jackd2).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace jack_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

inline bool on_path(const std::string& program) {
  const std::string command = "command -v '" + program + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A process started with `server` as its JACK server, its output and
// errors in files; killed when it is still running at the end.
class Process {
 public:
  Process(std::vector<std::string> args, const std::string& server, const std::string& out, const std::string& err) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("JACK_DEFAULT_SERVER=", 0) != 0 && entry.rfind("JACK_NO_START_SERVER=", 0) != 0) {
        env.push_back(entry);
      }
    }
    env.push_back("JACK_DEFAULT_SERVER=" + server);
    env.push_back("JACK_NO_START_SERVER=1");
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~Process() { stop(SIGKILL); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits up to `limit` for the end: the exit status, 128 + N after signal
  // N, or nothing while it runs on.
  std::optional<int> wait(milliseconds limit) {
    if (status_ || !started()) return status_;
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
      }
      std::this_thread::sleep_for(milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
  }
  // Sends `signal` and waits for the end, SIGKILL after two seconds.
  void stop(int signal) {
    if (!started() || status_) return;
    kill(pid_, signal);
    if (!wait(seconds(2))) {
      kill(pid_, SIGKILL);
      wait(seconds(10));
    }
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// JACK servers that start or stop at the same moment can take the same
// shared memory: they start and stop one at a time, across processes.
class ServerLock {
 public:
  ServerLock() : fd_(open("/tmp/sampler-jack-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~ServerLock() {
    if (fd_ >= 0) close(fd_);
  }
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

 private:
  int fd_;
};

class Server {
 public:
  // `driver_args` follow "-d dummy".
  explicit Server(std::vector<std::string> driver_args = {"-r", "48000", "-p", "64"})
      : driver_args_(std::move(driver_args)) {
    char pattern[] = "/tmp/sampler-jack-XXXXXX";
    dir_ = mkdtemp(pattern);
    static std::atomic<int> count{0};
    name_ = "sampler-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
  }
  ~Server() {
    if (jackd_) {
      const ServerLock lock;
      jackd_->stop(SIGTERM);
      // A server that did not end by itself keeps its entry in JACK's
      // registry of servers, which holds eight; a server started under the
      // same name takes the entry over and gives it up when it stops.
      if (jackd_->wait(seconds(0)) != 0) {
        launch();
        jackd_->stop(SIGTERM);
      }
    }
    // Clients' semaphores stay behind when their server was killed.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
      const std::string name = entry.path().filename();
      if (name.rfind("jack_sem.", 0) == 0 && name.find("_" + name_ + "_") != std::string::npos) {
        std::filesystem::remove(entry.path(), error);
      }
    }
    std::filesystem::remove_all(dir_, error);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  static bool installed() { return on_path("jackd") && on_path("jack_wait"); }

  // Starts the server and waits until it takes clients; false with what
  // jackd and jack_wait said in `log` when it does not.
  bool start(std::string& log) {
    const ServerLock lock;
    if (launch()) return true;
    log = file_text(dir_ + "/jackd.err") + file_text(dir_ + "/wait.err");
    return false;
  }
  const std::string& name() const { return name_; }
  // The server's process, for signals of a test's own.
  pid_t pid() const { return jackd_ ? jackd_->pid() : -1; }
  // Kills the server at once, as a crash would.
  void kill_now() {
    if (jackd_) jackd_->stop(SIGKILL);
  }

 private:
  bool launch() {
    std::vector<std::string> args = {"jackd", "-n", name_, "-d", "dummy"};
    args.insert(args.end(), driver_args_.begin(), driver_args_.end());
    jackd_ = std::make_unique<Process>(args, name_, dir_ + "/jackd.out", dir_ + "/jackd.err");
    // "jack_wait -w" looks once a second; this looks every few milliseconds.
    for (const auto until = std::chrono::steady_clock::now() + seconds(10);
         jackd_->started() && !jackd_->wait(milliseconds(0)) && std::chrono::steady_clock::now() < until;) {
      Process check({"jack_wait", "-c"}, name_, dir_ + "/wait.out", dir_ + "/wait.err");
      if (check.wait(seconds(10)) == 0 && file_text(dir_ + "/wait.out") == "running\n") return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }

  std::vector<std::string> driver_args_;
  std::string dir_;
  std::string name_;
  std::unique_ptr<Process> jackd_;
};

}  // namespace jack_test

// In a test or its SetUp: skips it where jackd is not installed, and fails
// it under CI, whose set-up installs it (Debian package jackd2).
#define JACK_TEST_REQUIRE_SERVER()                                                              \
  do {                                                                                          \
    if (!jack_test::Server::installed()) {                                                      \
      if (std::getenv("CI")) FAIL() << "jackd and jack_wait are needed (Debian package jackd2)"; \
      GTEST_SKIP() << "jackd is not installed";                                                 \
    }                                                                                           \
  } while (false)
