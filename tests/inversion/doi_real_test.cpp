// The depth of investigation of real transient soundings: a job read by the
// input driver, its DOI Jacobian computed by the transient forward response.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "driver/units.hpp"
#include "inversion/doi/pendepth.hpp"
#include "inversion/mmakeg.hpp"
#include "support/job_folder.hpp"
#include "support/log_file.hpp"
#include "support/sounding_files.hpp"

namespace {

namespace snd = test_support::soundings;

class RealDoi : public test_support::JobFolderTest {
 protected:
  static constexpr int kUnit = 48;
  void TearDown() override {
    MSMAT::SMATDESTROY(MMAKEG::G);
    units::close(kUnit);
    JobFolderTest::TearDown();
  }
  std::vector<std::string> block() {
    return test_support::lines(test_support::unit_text(kUnit, dir_ / "job.emo"));
  }
};

// Two central-loop soundings over the same three-layer earth; the second has
// the gates of the first up to 1 ms only. The late gates see deeper, so the
// sounding without them has shallower absolute depths of investigation.
TEST_F(RealDoi, SoundingsWithoutTheirLateGatesSeeLessDeep) {
  put("a.tem", snd::central_loop_tem(50.0, snd::log_spaced(1e-5, 1e-2, 16)));
  put("b.tem", snd::central_loop_tem(50.0, snd::log_spaced(1e-5, 1e-3, 11)));
  const std::string model = snd::model({100.0, 30.0, 300.0}, {20.0, 40.0});
  put("job.mod", "Two soundings\n2 0\n1 1 a.tem\n2 1 b.tem\n10\n" + model + model);
  input();
  ASSERT_TRUE(units::open(kUnit, path("job.emo")));
  PENETRATIONDEPTH(mod_.ParPrior, mod_.NParT, kUnit);
  const std::vector<std::string> lines = block();
  ASSERT_EQ(lines.size(), 9u + 2u * 26u);
  const auto pair = [&](int m) {
    const std::string& l = lines[9 + 26 * static_cast<std::size_t>(m - 1) + 23];
    return std::pair(std::stod(l.substr(2, 9)), std::stod(l.substr(11, 9)));
  };
  const auto [high_all, low_all] = pair(1);
  const auto [high_early, low_early] = pair(2);
  EXPECT_LT(high_early, high_all);
  EXPECT_LT(low_early, low_all);
  EXPECT_LT(high_early, low_early);
  EXPECT_EQ(high_all, 220.008);  // 10 ms still sees below the last depth point (F9.3)
  EXPECT_EQ(MMAKEG::G.Name, "GD");
}

// An IP model type (111: Rho0, M0, Trho, C) from the same soundings: K rows
// and a depth pair per parameter kind for every model; the resistivity's CAA
// depths shallower without the late gates.
TEST_F(RealDoi, IpModelsFromTransientData) {
  put("a.tem", snd::central_loop_tem(50.0, snd::log_spaced(1e-5, 1e-2, 10)));
  put("b.tem", snd::central_loop_tem(50.0, snd::log_spaced(1e-5, 1e-3, 7)));
  std::string model = "3 0 0 0\n";
  for (double v : {100.0, 30.0, 300.0, 50.0, 200.0, 20.0, 1e-3, 1e-2, 1e-3, 0.5, 0.3, 0.5})
    model += " " + snd::num(v) + " 0.5\n";
  model += " 20 0.5\n 40 0.5\n 1 -1\n 1 -1\n";
  put("job.mod", "Two IP soundings\n2 0\n1 111 a.tem\n2 111 b.tem\n10\n" + model + model);
  input();
  ASSERT_TRUE(units::open(kUnit, path("job.emo")));
  PENETRATIONDEPTH_MULTIPARAMETERMODELS(mod_.ParPrior, mod_.NParT, kUnit);
  const std::vector<std::string> lines = block();
  const std::size_t K = 20;  // the 20 m boundary absorbs the 22.9 m DOI boundary, the 60 m one none
  ASSERT_EQ(lines.size(), 9 + 2 * (K + 7));
  EXPECT_EQ(lines[2], "   20");
  std::array<double, 2> caa_low{};
  const char* kinds[] = {"Rho0", "M0", "Trho", "C"};
  for (std::size_t m = 0; m < 2; ++m) {
    const std::size_t b = 9 + m * (K + 7);
    EXPECT_EQ(lines[b + 3].substr(0, 13), "    2.500E+00");
    caa_low[m] = std::stod(lines[b + K + 4].substr(32, 9));
    // Four pairs; behind them the kinds whose pair holds the last depth (the
    // table's last row, to its printed digits) are marked as lower bounds.
    const double last = std::stod(lines[b + K + 2].substr(0, 13));
    for (const std::size_t k : {b + K + 4, b + K + 6}) {
      const std::size_t pairs = 21u + 29u * 4 - 9u;
      ASSERT_GE(lines[k].size(), pairs);
      std::string named;
      for (int p = 0; p < 4; ++p)
        for (int v = 0; v < 2; ++v) {
          const double z = std::stod(lines[k].substr(21 + 29 * static_cast<std::size_t>(p) + 9 * v, 9));
          if (std::fabs(z - last) > 5e-4 * last) continue;
          if (!named.empty() && named.ends_with(kinds[p])) continue;
          named += (named.empty() ? "" : ", ") + std::string(kinds[p]);
        }
      EXPECT_EQ(lines[k].substr(pairs),
                named.empty() ? "" : "  ! lower bound: the grid's last depth (" + named + ")")
          << lines[k];
    }
  }
  EXPECT_LT(caa_low[1], caa_low[0]);
}

}  // namespace
