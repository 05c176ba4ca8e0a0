// Layered-earth transient soundings with electric receivers, run through the
// executable against closed forms of the half-space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"
#include "support/closed_forms.hpp"

namespace fs = std::filesystem;

namespace {

// Gates of the soundings: 13 from 10 us to 10 ms, four a decade.
std::string gate_lines() {
  std::string s;
  char line[64];
  for (int j = 0; j <= 12; ++j) {
    std::snprintf(line, sizeof line, "%.4e 1.0 0.03 0 0\n", 1e-5 * std::pow(10.0, j / 4.0));
    s += line;
  }
  return s;
}

// Ex of a horizontal electric dipole along x (source type 4) and of a 200 m
// grounded wire (type 8), and Ey of the dipole along y (type 5, which used to be
// computed as the dipole along x), on a 50 ohm-m half-space after a step
// switch-off, receivers on the surface, 1 mm above it and 1 mm below. A step's response in the data
// file is the field's change at the switch, the negative of the field after
// it. In the air the charge terms of the electric field are 1e17 times the
// field at the transform's lowest frequencies: they used to give 1e8 to 1e12
// V/m there, with exit status 0.
TEST(LayeredEmJob, SurfaceElectricFieldsAfterSwitchOff) {
  const double sigma = 0.02;
  struct Case {
    int source, rx;  // rx 4 Ex, 5 Ey
    double x, y, z;
  };
  const Case cases[] = {{8, 4, 0, 150, 0},      {8, 4, 0, 150, -1e-3},  {8, 4, 60, 150, 1e-3},
                        {4, 4, 90, 120, 0},     {4, 4, 90, 120, -1e-3}, {5, 5, 90, 120, 0},
                        {5, 5, 120, -90, -1e-3}};
  for (const Case& c : cases) {
    const std::string at = "type " + std::to_string(c.source) + " rx " + std::to_string(c.rx) + " z " +
                           std::to_string(c.z);
    SCOPED_TRACE(at);
    const fs::path dir = make_scratch_dir("layered_em_job");
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "s.tem") << "Ex survey\n"
                                 << c.source << " " << c.rx << "\n0 0 0 " << c.x << " " << c.y << " " << c.z
                                 << "\n200\n0 0 0\n0 0\n0 0 1.0\n"
                                 << gate_lines();
    std::ofstream(dir / "job.mod") << "Ex survey\n1 0\n1 1 s.tem\n-1\n1 0 0 0\n50 -1\n";
    std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
    ASSERT_EQ(run_job(dir), 0);
    const auto got = gates(slurp(dir / "job00001.fwr"));
    ASSERT_EQ(got.size(), 13u);
    for (const auto& [t, v] : got) {
      const double r = std::hypot(c.x, c.y);
      const double ref = c.source == 8 ? -closed_forms::wire_ex_off(t, 200.0, c.x, c.y, sigma)
                                       : -closed_forms::hed_ex_off(t, r, sigma);
      // Within 3.4e-4 at every gate, the same 1 mm above and 1 mm below the
      // surface: the transient's read between the transform's times (2e-5 at
      // the gates that fall on them).
      EXPECT_NEAR(v, ref, 5e-4 * std::abs(ref)) << t;
    }
    fs::remove_all(dir);
  }
}

}  // namespace
