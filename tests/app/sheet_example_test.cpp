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

// The data come from a grid twice as fine as the inverted one: the misfit
// falls from about 30 to about 2 (3 % noise plus the grid's error), the
// conductance and the dip come within 10 % and 5 % of the truth and the top
// depth within 20 % (the coarse grid's bias; the analysis values, on the
// inverted grid alone, are far smaller). Nothing warns of the host.
TEST_F(SheetExample, InversionFindsThePlate) {
  if (kSanitized) GTEST_SKIP() << "the inversion runs in the release build only";
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "stderr.txt");
  const std::vector<ModelResult> models = emo_models(slurp(dir / "job.emo"));
  ASSERT_EQ(models.size(), 1u);
  const ModelResult& m = models[0];
  ASSERT_GE(m.par.size(), 8u);
  EXPECT_NEAR(m.par[0] / 20, 1.0, 0.10);          // conductance
  EXPECT_NEAR(m.par[3] / 40, 1.0, 0.20);          // top depth
  EXPECT_NEAR((m.par[7] - 360) / 60, 1.0, 0.05);  // dip (plus 360)
  const std::vector<std::vector<double>> rows = ite_rows(slurp(dir / "job.ite"));
  ASSERT_GE(rows.size(), 3u);
  EXPECT_GT(rows.front()[2], 20.0);
  EXPECT_LT(rows.back()[2], 2.5);
  // The host is the user's two layers: the finely layered copies of the depth
  // of investigation are not named as the model's host.
  EXPECT_EQ(slurp(dir / "job.log").find("Warning: the host of the sheets"), std::string::npos);
}

}  // namespace
