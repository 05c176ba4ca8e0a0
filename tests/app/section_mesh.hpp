// The mesh file of the two-dimensional section jobs of the tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <vector>

// A 41 x 15-node mesh, columns 5 m apart, eleven electrodes 10 m apart on
// columns 11 to 31 (x 50 to 150 m).
inline void write_section_mesh(const std::filesystem::path& file) {
  const std::vector<double> rows = {0, 2.8, 4.8, 6.3, 7.3, 8.3, 9.3, 10.3, 11.3, 12.3, 13.8, 17, 22, 32, 50};
  std::ofstream out(file);
  out << "41 " << rows.size() << "\n";
  const auto line = [&](auto value) {
    for (int c = 1; c <= 41; ++c) out << value(c) << (c < 41 ? " " : "\n");
  };
  const auto x = [](int c) { return 5.0 * (c - 1); };
  const auto zero = [](int) { return 0.0; };
  line(x);
  line(zero);
  line(x);
  line(zero);
  for (double r : rows) line([r](int) { return -r; });
  out << "11\n";
  for (int e = 1; e <= 11; ++e) out << e << " " << 9 + 2 * e << " 0\n";
}
