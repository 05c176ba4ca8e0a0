// Runs that fail, through the executable: each ends with status 1, its message
// on standard error exactly as in the ".err" file, and no forward-data file
// holding a value that is not a number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

// Replaces line `n` (1-based) of `file` by `text`.
void replace_line(const fs::path& file, int n, const std::string& text) {
  std::vector<std::string> lines = test_support::lines(slurp(file));
  ASSERT_LE(n, int(lines.size())) << file;
  lines[std::size_t(n - 1)] = text;
  std::ofstream out(file);
  for (const std::string& l : lines) out << l << "\n";
}

void append(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::app) << text; }

// True when `text` holds a NaN or infinity as a number would be written.
bool holds_non_number(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return contains(text, "nan") || contains(text, "inf");
}

struct FailedRun : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = make_scratch_dir("failed_run"); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(FailedRun, EndsWithItsMessageOnStandardErrorAndNoNonFiniteData) {
  struct Case {
    const char* what;
    const char* example;
    const char* model;  // the model or project file passed
    std::function<void(const fs::path&)> edit;
    // The ".err" file's first line; empty: any message (the value may be
    // refused by its reader or by the forward response's guard).
    std::string message;
    bool at_start;  // ends before the run logs are opened
  };
  const std::string solver_message =
      " selects a solver type that is not implemented. Implemented are: -1 (automatic), 1 (dense), 10 "
      "(direct sparse), 11 (block Gauss-Seidel), 14 (block LUT), and 100 to 104 (quasi-Newton inversion). "
      "Configuration file: Terrasond.con";
  // The MRS example as a forward-only run, which would write "job00001.fwr".
  const auto mrs_forward = [](int line, const std::string& text) {
    return [line, text](const fs::path& d) {
      replace_line(d / "job.mod", 4, "-1");
      replace_line(d / "data.mrs", line, text);
    };
  };
  const Case cases[] = {
      {"missing data file", "tem-halfspace", "job.mod",
       [](const fs::path& d) { replace_line(d / "job.mod", 3, "1 1 missing.tem"); },
       "Error open file. Data file: " + (dir / "missing.tem").string(), false},
      {"MRS Larmor frequency 1e300", "mrs-sounding", "job.mod", mrs_forward(12, "  1e300"), "", false},
      {"MRS pulse moment 1e300", "mrs-sounding", "job.mod",
       mrs_forward(14, "  1.0000E-02   1.1723E-07   3.0000E-02   1e300   0.0000E+00  1"), "", false},
      {"solver type 13", "tem-halfspace", "job.mod",
       [](const fs::path& d) { append(d / "Terrasond.con", "SolverType = 13\n"); },
       "SolverType = 13" + solver_message, true},
      {"solver type 99", "tem-halfspace", "job.mod",
       [](const fs::path& d) { append(d / "Terrasond.con", "SolverType = 99\n"); },
       "SolverType = 99" + solver_message, true},
      {"solver type 13, voxel inversion", "voxel-tem", "job.vox",
       [](const fs::path& d) { append(d / "Terrasond.con", "SolverType = 13\n"); },
       "SolverType = 13" + solver_message, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    copy_example(dir, c.example);
    c.edit(dir);
    ASSERT_EQ(run_job(dir, c.model), 1) << slurp(dir / "stdout.txt");
    const fs::path err = fs::path(dir / c.model).replace_extension(".err");
    ASSERT_TRUE(fs::exists(err));
    const std::string text = slurp(err);
    EXPECT_TRUE(text.ends_with("\nFatal error in program Terrasond\n")) << text;
    if (!c.message.empty()) { EXPECT_EQ(text, c.message + "\nFatal error in program Terrasond\n"); }
    // The message ends standard error (an OpenMP run time may write its own
    // lines before it: the LLVM one reports its placement there).
    const std::string console = slurp(dir / "stderr.txt");
    EXPECT_TRUE(console.ends_with(text)) << console;
    EXPECT_EQ(fs::exists(fs::path(dir / c.model).replace_extension(".log")), !c.at_start);
    for (const auto& f : fs::directory_iterator(dir)) {
      if (f.path().extension() == ".fwr") { EXPECT_FALSE(holds_non_number(slurp(f.path()))) << f.path(); }
    }
  }
}

}  // namespace
