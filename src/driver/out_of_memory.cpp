// The end of a run that cannot allocate.
#include "driver/out_of_memory.hpp"

#include <omp.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "driver/merror.hpp"

namespace out_of_memory {
namespace {

std::mutex guard;
std::string current_stage = "starting up";
std::string model_file;
thread_local int catching = 0;      // CatchesBadAlloc scopes alive on this thread
thread_local bool exiting = false;  // this thread is on its way out through exit()

// Address space held back for the way out: the message, the log and the
// ".err" need a little memory when none is left. Never touched, so never
// resident; released when the run ends for want of memory.
constexpr std::size_t kReserveBytes = std::size_t(4) << 20;
std::atomic<void*> reserve{nullptr};

void release_reserve() { std::free(reserve.exchange(nullptr)); }

void handler() {
  // omp_get_level counts inactive (one-thread) regions too: an exception
  // leaving any region ends the program. A second failure while the message
  // is formed is thrown (and ends the process as before).
  if (omp_get_level() > 0 && catching == 0 && !exiting) exit();
  throw std::bad_alloc();
}

}  // namespace

void set_stage(std::string_view stage) {
  const std::lock_guard<std::mutex> lock(guard);
  current_stage.assign(stage);
}

void set_model_file(std::string_view name) {
  const std::lock_guard<std::mutex> lock(guard);
  model_file.assign(name);
}

std::string stage() {
  const std::lock_guard<std::mutex> lock(guard);
  return current_stage;
}

std::string message(std::string_view stage) {
  const std::lock_guard<std::mutex> lock(guard);
  std::string text = "Not enough memory while ";
  text += stage.empty() ? std::string_view(current_stage) : stage;
  if (!model_file.empty()) text += ". Model file: " + model_file;
  return text;
}

void exit(std::string_view stage) {
  exiting = true;
  release_reserve();
  MERROR::FATALEXIT(message(stage), 1);
}

void install_new_handler() {
  if (reserve.load() == nullptr) reserve.store(std::malloc(kReserveBytes));
  std::set_new_handler(handler);
}

CatchesBadAlloc::CatchesBadAlloc() { ++catching; }
CatchesBadAlloc::~CatchesBadAlloc() { --catching; }

}  // namespace out_of_memory
