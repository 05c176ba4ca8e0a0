// Layered-earth transient soundings run through the executable: electric
// receivers against closed forms of the half-space, and gates against the same
// gates computed alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"
#include "support/closed_forms.hpp"

namespace fs = std::filesystem;

namespace {

// Gate lines at the given times.
std::string gate_lines(const std::vector<double>& times) {
  std::string s;
  char line[64];
  for (double t : times) {
    std::snprintf(line, sizeof line, "%.4e 1.0 0.03 0 0\n", t);
    s += line;
  }
  return s;
}

// Gates of the soundings: 13 from 10 us to 10 ms, four a decade.
std::vector<double> four_a_decade() {
  std::vector<double> t;
  for (int j = 0; j <= 12; ++j) t.push_back(1e-5 * std::pow(10.0, j / 4.0));
  return t;
}

// Runs a forward job of one transient data set (its lines after the title,
// down to the gates) over the model lines `model` in a scratch folder; the
// (gate time, value) pairs of the forward data file.
std::vector<std::pair<double, double>> forward(const std::string& head, const std::vector<double>& times,
                                               const std::string& model) {
  const fs::path dir = make_scratch_dir("layered_em_job");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "s.tem") << "sounding\n" << head << gate_lines(times);
  std::ofstream(dir / "job.mod") << "sounding\n1 0\n1 1 s.tem\n-1\n" << model;
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  EXPECT_EQ(run_job(dir), 0);
  auto got = gates(slurp(dir / "job00001.fwr"));
  fs::remove_all(dir);
  return got;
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
    std::ostringstream head;
    head << c.source << " " << c.rx << "\n0 0 0 " << c.x << " " << c.y << " " << c.z
         << "\n200\n0 0 0\n0 0\n0 0 1.0\n";
    const auto got = forward(head.str(), four_a_decade(), "1 0 0 0\n50 -1\n");
    ASSERT_EQ(got.size(), 13u);
    for (const auto& [t, v] : got) {
      const double r = std::hypot(c.x, c.y);
      const double ref = c.source == 8 ? -closed_forms::wire_ex_off(t, 200.0, c.x, c.y, sigma)
                                       : -closed_forms::hed_ex_off(t, r, sigma);
      // Within 3.3e-4 at every gate (the wire 1.7e-4), the same 1 mm above and
      // 1 mm below the surface: the four-point read of the transform's 14 times
      // a decade (within 5e-5 at the gates that fall on them).
      EXPECT_NEAR(v, ref, 4e-4 * std::abs(ref)) << t;
    }
  }
}

// A vertical magnetic dipole at 100 m on the surface of three layers, step-off
// and impulse: every gate of a 10 us - 10 ms file is the same gate computed
// alone, within 1.5e-6. The early gates' transient changes sign, and that used
// to put the whole file's refinement on the linear rule: the gates at 6.3 and
// 10 ms erred by 1.2e-3 and 1.5e-3 (the impulse by 3.5e-3 and 4e-3).
TEST(LayeredEmJob, GatesDoNotDependOnTheFilesOtherGates) {
  const std::string model = "3 0 0 0\n50 -1\n10 -1\n1000 -1\n40 -1\n60 -1\n-1 -1\n-1 -1\n";
  std::vector<double> times;
  for (int j = 0; j <= 15; ++j) times.push_back(1e-5 * std::pow(10.0, j / 5.0));
  for (const char* wave : {"0 0", "1 0"}) {
    SCOPED_TRACE(wave);
    const std::string head = std::string("3 3\n0 0 0 100 0 0\n0\n0 0 0\n") + wave + "\n0 0 1.0\n";
    const auto all = forward(head, times, model);
    ASSERT_EQ(all.size(), times.size());
    for (std::size_t j : {5u, 10u, 13u, 14u, 15u}) {
      const auto alone = forward(head, {times[j]}, model);
      ASSERT_EQ(alone.size(), 1u);
      EXPECT_NEAR(all[j].second, alone[0].second, 1e-5 * std::abs(alone[0].second)) << times[j];
    }
  }
}

}  // namespace
