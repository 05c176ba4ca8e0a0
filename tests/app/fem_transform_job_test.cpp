// A FEM coil pair whose file declares its field values as H or as B (line 4,
// input and output transform 0 or 2), computed through the executable: the
// amplitude, real and imaginary part in tesla are mu0 times those in A/m, the
// ratios, angles and apparent resistivities the same; a forward file takes the
// output transform and reads back as the data it holds.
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

constexpr double kMu0 = 4e-7 * 3.14159265358979323846;  // H/m; the SI value of 2019 differs by 5e-10
constexpr int kIds[] = {0, 1, 2, 3, 4, 5, 6};

// The forward values of the coil pair (20 m, 1 kHz, half-space of 50 ohm-m)
// with the transform line `transforms`, in the order of kIds, and the .fwr.
std::vector<double> forward(const std::string& tag, const std::string& transforms,
                            std::string* fwr = nullptr) {
  const fs::path dir = make_scratch_dir("fem_transform_" + tag);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string fem = "HCP pair\n0 0 0 20 0 0\n0 0\n" + transforms + "\n0\n";
  for (int id : kIds) fem += "1000 100 5 " + std::to_string(id) + " 0 3 3\n";
  std::ofstream(dir / "b.fem") << fem;
  std::ofstream(dir / "job.mod") << "Coil pair\n1 0\n1 1 b.fem\n-1\n1 0 0 0\n 50 0.5\n";
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\n";
  EXPECT_EQ(run_job(dir), 0) << tag;
  const std::string text = slurp(dir / "job00001.fwr");
  if (fwr) *fwr = text;
  std::vector<double> v;
  for (const std::string& l : test_support::lines(text)) {
    const std::vector<double> n = numbers(l);
    if (n.size() == 7 && n[0] == 1000.0) v.push_back(n[1]);
  }
  fs::remove_all(dir);
  return v;
}

TEST(FemTransformJob, FieldValuesInTeslaAreMu0TimesThoseInAmperePerMetre) {
  const std::vector<double> h = forward("h", "0 0"), b = forward("b", "2 2");
  std::string mixed_fwr;
  const std::vector<double> mixed = forward("hb", "0 2", &mixed_fwr);
  ASSERT_EQ(h.size(), std::size(kIds));
  ASSERT_EQ(b.size(), h.size());
  ASSERT_EQ(mixed.size(), h.size());
  for (std::size_t k = 0; k < h.size(); ++k) {
    const int id = kIds[k];
    SCOPED_TRACE("data-type id " + std::to_string(id));
    const bool field = id == 1 || id == 3 || id == 4;
    ASSERT_NE(h[k], 0.0);
    EXPECT_NEAR(b[k] / h[k], field ? kMu0 : 1.0, 2e-5 * (field ? kMu0 : 1.0));  // 6 printed digits
    EXPECT_EQ(mixed[k], b[k]);                                                  // data in H, the file in B
  }
  // The forward file of "0 2" holds B and says so as its input transform.
  EXPECT_TRUE(contains(mixed_fwr, "\n   2   2")) << mixed_fwr;
}

}  // namespace
