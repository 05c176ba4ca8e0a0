// Test support shared by every area: the text a unit has written to its file.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/units.hpp"

namespace test_support {

// Flushes `unit` and returns the whole text of the file it writes to.
inline std::string unit_text(int unit, const std::filesystem::path& file) {
  units::flush(unit);
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace test_support
