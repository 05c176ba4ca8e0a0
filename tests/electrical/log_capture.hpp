// Test support of the electrical tests: the lines a test body writes to the log.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "support/log_file.hpp"

namespace electrical_test {

// Points the log at a scratch file of this process while it lives; lines()
// returns what was written so far.
class LogCapture {
 public:
  LogCapture()
      : file_(std::filesystem::temp_directory_path() /
              ("ts_elec_log_" + std::to_string(::getpid()) + ".log")),
        saved_(MERROR::LogUnit) {
    units::open(MERROR::kLogFileUnit, file_.string());
    MERROR::LogUnit = MERROR::kLogFileUnit;
  }
  ~LogCapture() {
    units::close(MERROR::kLogFileUnit);
    MERROR::LogUnit = saved_;
    std::filesystem::remove(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const {
    return test_support::lines(test_support::unit_text(MERROR::kLogFileUnit, file_));
  }

 private:
  std::filesystem::path file_;
  int saved_;
};

}  // namespace electrical_test
