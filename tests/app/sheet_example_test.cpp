// The thin-sheet example (examples/sheet-tem) through the executable: the
// forward job of the true plate against the host alone, and (not under the
// sanitizers, where it would take too long) the inversion for the plate.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"
#include "support/log_file.hpp"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// (gate time, value) of the data lines of a forward-data file.
std::vector<std::pair<double, double>> gates(const std::string& text) {
  std::vector<std::pair<double, double>> out;
  for (const std::string& l : test_support::lines(text)) {
    const std::vector<double> v = numbers(l);
    if (v.size() == 5) out.push_back({v[0], v[1]});
  }
  return out;
}

struct SheetExample : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = make_scratch_dir("sheet_example");
    fs::remove_all(dir);
    copy_example(dir, "sheet-tem");
    std::ofstream(dir / "clean.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = 4\n";
  }
  void TearDown() override { fs::remove_all(dir); }
};

// Without noise: the true plate against a plate of 1e-6 S in the same host.
// Above the plate's upper edge the plate at least doubles dB/dt at 0.4 ms.
TEST_F(SheetExample, ForwardOfThePlateAgainstTheHost) {
  ASSERT_EQ(run_job(dir, "truemodel.mod clean.con"), 0);
  const auto plate = gates(slurp(dir / "truemodel00003.fwr"));
  std::string host = slurp(dir / "truemodel.mod");
  host.replace(host.find("\n 20 -1\n"), 8, "\n 1e-6 -1\n");
  std::ofstream(dir / "host.mod") << host;
  ASSERT_EQ(run_job(dir, "host.mod clean.con"), 0);
  const auto alone = gates(slurp(dir / "host00003.fwr"));
  ASSERT_EQ(plate.size(), 18u);
  ASSERT_EQ(alone.size(), 18u);
  EXPECT_NEAR(plate[0].second / alone[0].second, 1.0, 0.05);  // 10 us: the host's field
  int checked = 0;
  for (std::size_t k = 0; k < plate.size(); ++k) {
    if (std::abs(plate[k].first / 4.007e-4 - 1) > 1e-3) continue;
    EXPECT_GE(plate[k].second / alone[k].second, 2.0);
    ++checked;
  }
  EXPECT_EQ(checked, 1);
}

TEST_F(SheetExample, InversionFindsThePlate) {
  if (kSanitized) GTEST_SKIP() << "the inversion runs in the release build only";
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "stderr.txt");
  const std::vector<ModelResult> models = emo_models(slurp(dir / "job.emo"));
  ASSERT_EQ(models.size(), 1u);
  const ModelResult& m = models[0];
  ASSERT_GE(m.par.size(), 8u);
  ASSERT_GE(m.coupled.size(), 8u);
  // Conductance, top depth and dip (plus 360) of the true plate.
  for (const auto& [index, truth] : std::vector<std::pair<std::size_t, double>>{{0, 20}, {3, 40}, {7, 420}}) {
    const double a = m.coupled[index];
    ASSERT_GT(a, 0) << index;
    EXPECT_LE(std::abs(std::log(m.par[index] / truth)), 3 * std::log(1 + a)) << index;
  }
  const std::vector<std::vector<double>> rows = ite_rows(slurp(dir / "job.ite"));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_LT(rows.back()[2], 1.3);  // the data fitted to their noise
}

}  // namespace
