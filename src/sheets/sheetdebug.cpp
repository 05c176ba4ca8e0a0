// Trace lines of the sheet solver, off in every run.
#include "sheets/sheetdebug.hpp"

#include <omp.h>

#include <fstream>
#include <string>

namespace sheets {

void debug_trace(std::string_view prefix, std::string_view line) {
  if (!SheetDebug.load(std::memory_order_relaxed)) return;
  std::ofstream out(std::string(prefix) + std::to_string(omp_get_thread_num()) + ".txt", std::ios::app);
  out << line << '\n';
}

}  // namespace sheets
