// The single-sounding examples of the frequency-domain methods and of spectral
// IP run end to end (examples/mt-sounding, fem-sounding, hem-sounding,
// sip-sounding): each earth recovered from a uniform start, and the figures
// their README states are those of the run; and the annotated model file of
// the file-format guide run as written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

struct Example {
  const char* name;
  std::vector<double> truth;          // the parameters of truemodel.mod, in the order of the ".emo"
  const char* start;                  // the data misfit of iteration 0 as the README gives it
  int iterations;                     // the last iteration of the ".ite"
  const char* misfit;                 // its data misfit as the README gives it
  std::vector<const char*> result;    // the README's final model, parameter by parameter
  std::vector<int> result_parameter;  // the ".emo" parameter (0-based) of each figure
};

// The README text with every run of blanks and line ends made one blank.
std::string flowed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// Whether `value` rounds to the figure as written (half a unit of its last digit).
bool rounds_to(double value, const std::string& figure) {
  const std::size_t dot = figure.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(figure.size() - dot - 1);
  return std::abs(value - std::stod(figure)) <= 0.5 * std::pow(10.0, -decimals) + 1e-9;
}

std::string fixed(double v, int decimals) {
  char b[32];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

class SoundingExample : public ::testing::TestWithParam<Example> {};

TEST_P(SoundingExample, RecoversItsEarthWithTheFiguresOfItsReadme) {
  const Example& e = GetParam();
  const fs::path dir = make_scratch_dir(std::string(e.name) + "_example");
  fs::remove_all(dir);
  copy_example(dir, e.name);
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "job.err");
  const std::string ite = slurp(dir / "job.ite");
  expect_falls_to_the_noise(slurp(dir / "job.log"), ite);
  const std::vector<ModelResult> models = emo_models(slurp(dir / "job.emo"));
  ASSERT_EQ(models.size(), 1u);
  expect_within_analysis(models[0], e.truth);

  const std::vector<std::vector<double>> rows = ite_rows(ite);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(fixed(rows.front()[2], 1), e.start);
  EXPECT_EQ(static_cast<int>(rows.back()[0]), e.iterations);
  EXPECT_EQ(fixed(rows.back()[2], 2), e.misfit);
  ASSERT_EQ(e.result.size(), e.result_parameter.size());
  for (std::size_t k = 0; k < e.result.size(); ++k) {
    const std::size_t p = static_cast<std::size_t>(e.result_parameter[k]);
    ASSERT_LT(p, models[0].par.size());
    EXPECT_TRUE(rounds_to(models[0].par[p], e.result[k]))
        << "parameter " << p + 1 << ": " << models[0].par[p];
  }

  const std::string readme = flowed(
      slurp(fs::path(TERRASOND_SOURCE_DIR) / "examples" / e.name / "README.md"));
  EXPECT_TRUE(contains(readme, std::string("falls from about ") + e.start + " to below 1")) << readme;
  EXPECT_TRUE(contains(
      readme, "after " + std::to_string(e.iterations) + " iterations with a data misfit near " + e.misfit))
      << readme;
  for (const char* figure : e.result) EXPECT_TRUE(contains(readme, figure)) << figure;
  fs::remove_all(dir);
}

// The annotated model file of docs/file-formats.md, its "!" labels and all,
// runs as written on the half-space sounding of examples/tem-halfspace: the
// three equal layers fit the half-space's data.
TEST(FileFormatGuide, AnnotatedModelFileRuns) {
  const fs::path dir = make_scratch_dir("file_format_guide");
  fs::remove_all(dir);
  copy_example(dir, "tem-halfspace");
  const std::vector<std::string> guide = test_support::lines(
      slurp(fs::path(TERRASOND_SOURCE_DIR) / "docs" / "file-formats.md"));
  std::string mod;
  bool in_block = false;
  for (const std::string& l : guide) {
    if (contains(l, "A layered model, annotated")) in_block = true;
    else if (in_block && l.rfind("    ", 0) == 0) mod += l.substr(4) + "\n";
    else if (in_block && !mod.empty()) break;
  }
  ASSERT_NE(mod.find("sounding.tem"), std::string::npos) << mod;
  std::ofstream(dir / "job.mod") << mod;
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "job.err");
  const std::vector<std::vector<double>> rows = ite_rows(slurp(dir / "job.ite"));
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.back()[2], 0.1);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SoundingExample,
    ::testing::Values(
        // 100, 10 and 1000 ohm-m, 500 and 1500 m.
        Example{"mt-sounding",
                {100.0, 10.0, 1000.0, 500.0, 1500.0},
                "46.7",
                7,
                "0.97",
                {"98.0", "10.0", "1015", "504", "1513"},
                {0, 1, 2, 3, 4}},
        // 20 over 200 ohm-m, 10 m.
        Example{"fem-sounding", {20.0, 200.0, 10.0}, "24.1", 6, "0.86", {"21.2", "192", "10.4"}, {0, 1, 2}},
        // 100, 20 and 300 ohm-m, 8 and 15 m.
        Example{"hem-sounding",
                {100.0, 20.0, 300.0, 8.0, 15.0},
                "16.4",
                6,
                "1.00",
                {"95.8", "17.0", "207", "8.40", "10.6"},
                {0, 1, 2, 3, 4}},
        // rho0 100, 20 and 500 ohm-m, M0 20, 200 and 30 mV/V, tau 0.1 s and c
        // 0.5 (held), 5 and 15 m.
        Example{"sip-sounding",
                {100.0, 20.0, 500.0, 20.0, 200.0, 30.0, 0.1, 0.1, 0.1, 0.5, 0.5, 0.5, 5.0, 15.0},
                "29.5",
                8,
                "0.97",
                {"99.6", "20.4", "490", "19.8", "200", "27.95", "5.01", "15.4"},
                {0, 1, 2, 3, 4, 5, 12, 13}}),
    [](const ::testing::TestParamInfo<Example>& info) {
      std::string n = info.param.name;
      for (char& c : n)
        if (c == '-') c = '_';
      return n;
    });

}  // namespace
