// One run per model file and folder: the lock file beside the model file.
#include "driver/run_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "driver/string_helpers.hpp"

namespace run_lock {
namespace {

std::mutex& held_lock() {
  static std::mutex m;
  return m;
}

std::string& held() {
  static std::string path;
  return path;
}

std::string host_name() {
  std::array<char, 256> buf{};
  if (gethostname(buf.data(), buf.size() - 1) != 0) return "";
  return std::string(buf.data());
}

struct Owner {
  long pid = 0;
  std::string host;
};

// The owner a lock file names; pid 0 when it cannot be read (a lock being
// written this instant, or not one of ours).
Owner read_owner(const std::string& path) {
  Owner o;
  std::ifstream in(path);
  if (!in) return o;
  std::string line;
  std::getline(in, line);
  std::istringstream s(line);
  if (!(s >> o.pid) || o.pid <= 0) o.pid = 0;
  s >> o.host;
  return o;
}

std::string describe(const Owner& o) {
  return "process " + std::to_string(o.pid) + (o.host.empty() ? "" : " on " + o.host);
}

// A lock whose process is gone: of this host, and no process of that id (or
// this very process, which reruns a job in one process only in tests).
bool stale(const Owner& o) {
  if (o.pid <= 0 || o.host != host_name()) return false;
  if (o.pid == static_cast<long>(getpid())) return true;
  return kill(static_cast<pid_t>(o.pid), 0) != 0 && errno == ESRCH;
}

// Creates `path` exclusively with this process's id; errno tells why not.
bool create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = std::to_string(static_cast<long>(getpid())) + " " + host_name() + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(path.c_str());
    errno = EIO;
    return false;
  }
  return true;
}

}  // namespace

std::string lock_name(const std::string& model_file) { return NEWEXT1(model_file, ".lock"); }

Outcome acquire(const std::string& path) {
  Outcome out;
  bool took_over = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (create(path)) {
      std::lock_guard<std::mutex> g(held_lock());
      held() = path;
      out.result = took_over ? Result::TakenOver : Result::Taken;
      return out;
    }
    if (errno != EEXIST) {
      out.result = Result::Unusable;
      return out;
    }
    const Owner o = read_owner(path);
    out.holder = describe(o);
    if (!stale(o)) {
      if (o.pid == 0 && attempt == 0) {
        // The owner may be writing its id this instant: look once more.
        usleep(100000);
        continue;
      }
      out.result = Result::Busy;
      return out;
    }
    // Remove the dead run's lock only while it still names that run, then
    // race for a new one like any other starter.
    const Owner again = read_owner(path);
    if (again.pid == o.pid && again.host == o.host) ::unlink(path.c_str());
    took_over = true;
  }
  out.result = Result::Busy;
  return out;
}

void release() {
  std::lock_guard<std::mutex> g(held_lock());
  if (held().empty()) return;
  const Owner o = read_owner(held());
  if (o.pid == static_cast<long>(getpid())) ::unlink(held().c_str());
  held().clear();
}

}  // namespace run_lock
