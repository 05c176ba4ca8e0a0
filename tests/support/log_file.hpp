// Test support shared by every area: the text a unit has written to its file,
// and the lines of a text.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The lines of `text`, without their line ends.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The summary block the input driver logs for a job without constraints and
// focusing, up to its time line.
inline std::string input_summary(int sets, int models) {
  auto i6 = [](int v) {
    std::string s = std::to_string(v);
    return std::string(s.size() < 6 ? 6 - s.size() : 0, ' ') + s;
  };
  return "Model and data set(s)\n"
         "  Number of data set(s)     :" +
         i6(sets) +
         "\n"
         "  Number of models          :" +
         i6(models) +
         "\n"
         "  Constraints, width        :     0\n"
         "  SharpPrior     (-1 smooth): -1.00\n"
         "  SharpVert      (-1 smooth): -1.00\n"
         "  SharpHoriz     (-1 smooth): -1.00\n"
         "Input reading time ";
}

}  // namespace test_support
