// Whole runs of half-space jobs with one value the forward cannot compute:
// the run ends with status 1 before computing, the ".err" holds the reader's
// message and the ".log" is whole (settings echo, start-up, the message last).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

class RefusedValueRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_scratch_dir("refused_value_run");
    put("Terrasond.con", "[TerrasondSettings]\nOutputGen = 1\n");
    put("job.mod", "Job\n1 0\n1 1 a.tem\n-1\n1 0 0 0\n 100 0.5\n");
  }
  void TearDown() override { fs::remove_all(dir); }

  void put(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

  // Runs the job and checks the status, the ".err" and the ".log" for `message`.
  void refused(const std::string& message, const std::string& args = "job.mod") {
    ASSERT_EQ(run_job(dir, args), 1);
    ASSERT_TRUE(fs::exists(dir / "job.err"));
    EXPECT_EQ(slurp(dir / "job.err").substr(0, message.size() + 1), message + "\n");
    const std::string log = slurp(dir / "job.log");
    EXPECT_TRUE(log.starts_with(" [TerrasondSettings]\n")) << log;
    EXPECT_NE(log.find("\nStartThread              ="), std::string::npos) << log;
    EXPECT_NE(log.find("\nInitOpenMP complete\n"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("\n" + message + "\nFatal error in program Terrasond\n")) << log;
    EXPECT_FALSE(fs::exists(dir / "job00001.fwr"));
  }

  fs::path dir;
};

TEST_F(RefusedValueRun, GateTimeZero) {
  put("a.tem", "Loop\n12 3\n0 0 0 0 0 0\n50\n1 1 1\n1\n0\n0 181.9 0.05 0 0\n1e-4 1.2 0.05 0 0\n");
  refused("Gate time must be a finite number larger than 0 in line 8 of the file. Data file: " +
          (dir / "a.tem").string());
}

TEST_F(RefusedValueRun, SystemResponseWithoutSamples) {
  put("a.tem",
      "Polygon\n73 3\n0 0 0 0 0 0\n4 400\n-10 -10\n10 -10\n10 10\n-10 10\n1 1 1\n5 1\n0\n1e-5 3.2e-4 0.05 0 "
      "0\n");
  put("job.ssr", "Responses\n1\n1\n\n\n");
  refused("System response no. 1 has no samples in line 10 of the file. Data file: " +
          (dir / "a.tem").string());
}

// One wrong number in each newer reader's file ends the run at once with the
// file and line; the last two rows are counts larger than their lists.
TEST_F(RefusedValueRun, ValuesTheForwardCannotComputeEndTheRunWithTheirLine) {
  const std::string mrs =
      "M\n72 0\n0 0 0\n4\n-25 -25\n25 -25\n25 25\n-25 25\n60 0\n0.04\n1\n2000\n293.15\n"
      "0.01 1e-7 1e-8 0.5 0 1\n";
  const std::string swd = "S\n1 1 1\n5 300 0.02 1\n6 290 0.02 1\n";
  const std::string tem = "Loop\n12 3\n0 0 0 0 0 0\n50\n1 1 1\n1\n0\n1e-4 1.2 0.05 0 0\n";
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string mrs_mod = "Job\n1 0\n1 131 a.mrs\n-1\n1 0 0 0\n 100 -1\n 0.1 -1\n 0.1 -1\n";
  const std::string swd_mod = "Job\n1 0\n1 4 a.swd\n-1\n1 0 0 0\n 300 -1\n1800\n0.3\n";
  const std::string a = (dir / "a").string();
  struct Case {
    std::string model, data_name, data, message;
  };
  const Case cases[] = {
      {mrs_mod, "a.mrs", replaced(mrs, "2000\n", "1e300\n"),
       "The Larmor frequency must not exceed 1.0E+05 Hz in line 12 of the file. MRS data file: " + a +
           ".mrs"},
      {mrs_mod, "a.mrs", replaced(mrs, "-25 -25\n25 -25\n25 25\n-25 25\n", "0 0\n0 0\n0 0\n0 0\n"),
       "Two consecutive corners of the loop have the same coordinates (distance < 1 cm) in line 6 of the "
       "file. "
       "MRS data file: " +
           a + ".mrs"},
      {mrs_mod, "a.mrs", replaced(mrs, "0.01 1e-7 1e-8 0.5", "-0.01 1e-7 1e-8 0.5"),
       "The time must not be negative in line 14 of the file. MRS data file: " + a + ".mrs"},
      {swd_mod, "a.swd", replaced(swd, "6 290 0.02", "6 290 1e-300"),
       "The STD must not be smaller than 1.0E-12 in line 4 of the file. SWD data file: " + a + ".swd"},
      {swd_mod, "a.swd", replaced(swd, "6 290", "6 1e300"),
       "The absolute value of the datum must lie between 1.0E-100 and 1.0E+100 in line 4 of the file. SWD "
       "data "
       "file: " +
           a + ".swd"},
      {"Job\n1 0\n1 1 a.tem\n-1\n1 0 0 0\n 100 0.5\n", "a.tem", replaced(tem, "1e-4 1.2", "1e300 1.2"),
       "Gate time must lie between 4.00E-08 s and 6.34E+04 s in line 8 of the file. Data file: " + a +
           ".tem"},
      {"Job\n1 0\n1 1 a.tem\n-1\n1 0 0 0\n 100 0.5\n", "a.tem", replaced(tem, "1.2 0.05", "-1e101 0.05"),
       "The absolute value of the datum must not exceed 1.0E+100 in line 8 of the file. Data file: " + a +
           ".tem"},
      {"Job\n1 0\n1 1 a.tem\n-1\n1 0 0 0\n 100 0.5\n", "job.ssr", "Responses\n1\n1\n0 1e-6\n1 1e300\n",
       "Each sample of system response no.       1 must not exceed 1.0E+100 in absolute value in line 5 of "
       "the "
       "file. SSR file: job.ssr"},
      {"Job\n1 0\n1 1 a.tem\n-1\n1 0 0 0\n 1e308 0.5\n", "a.tem", tem,
       "Resistivity must not exceed 1.0E+100 ohm-m in line 6 of the file. Model file: job.mod"},
      {"Job\n100000 0\n1 1 a.tem\n-1\n1 0 0 0\n 100 0.5\n", "a.tem", tem,
       "Error reading inversion mode or data file names in line 4 of the file, data set 2 of the 100000 that "
       "line 2 counts Model file: job.mod"},
      {"Job\n1 0\n1 1 a.tem\n-1\n1 0 0 0\n 100 0.5\n", "job.ssr", "Responses\n1111111111\n",
       "Error in reading pulses of system response no.        1: the file ends after line 2, line 2 counts "
       "1111111111 system responses SSR file: job.ssr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    for (const char* name : {"a.tem", "job.ssr", "job.err", "job.log"}) fs::remove(dir / name);
    put("a.tem", tem);
    put("job.mod", c.model);
    put(c.data_name, c.data);
    refused(c.message);
  }
}

// Values of the example jobs beyond what the forward and the result files hold,
// each in one line: the run ends at reading with the file and line. A datum of
// 1e300 would end the inversion at an overflowing misfit, a thickness of 1e300
// would be written as asterisks, the others end in the kernels' own messages.
TEST_F(RefusedValueRun, ExampleValuesBeyondWhatTheForwardHoldsAreRefusedWithTheirLine) {
  struct Case {
    std::string example, file;
    std::vector<std::pair<int, std::string>> lines;  // (line, new text)
    std::string message;                             // the file's path appended when it ends in ": "
  };
  const std::string datum = "The absolute value of the datum must not exceed 1.0E+100 in line ";
  const Case cases[] = {
      {"dc-ves", "sounding.dcp", {{4, "    1.50  1e300  3.00E-02"}}, datum + "4 of the file. DC data file: "},
      {"fem-sounding",
       "sounding.fem",
       {{6, " 4.400E+01  1e300 3.00E-02  5  0  3  3"}},
       datum + "6 of the file. FEM data file: "},
      {"mt-sounding",
       "sounding.mtd",
       {{3, " 1.000E-03  1e300 3.00E-02  0"}},
       datum + "3 of the file. MTD data file: "},
      {"dc-ves",
       "job.mod",
       {{9, " 1e300 -1 99"}},
       "Thickness in absolute value must not exceed 6371000 m (the Earth's radius) in line 9 of the file. "
       "Model "
       "file: job.mod"},
      // The search would walk from 2477.5 1/m down in steps of 2e-5 1/m.
      {"swd-dispersion",
       "sounding.swd",
       {{3, "  2e5  5.0722E+02  2.00E-02  1"}},
       "The data span wavenumbers from 0.0446467 1/m (3.5123 Hz) to 2477.5 1/m (200000 Hz), more than the "
       "dispersion search walks in 1e8 steps of SWDSearchStep (2e-05 1/m), 2000 1/m in line 3 of the file. "
       "SWD "
       "data file: "},
      {"mrs-sounding",
       "data.mrs",
       {{5, "-1.5 -1.5"}, {6, "1.5 -1.5"}, {7, "1.5 1.5"}, {8, "-1.5 1.5"}},
       "The loop side of 3 m is too small for the 32 samples of a half side (NSampInShallow, NSampInDeep): "
       "it must "
       "exceed 3.2 m in line 8 of the file. MRS data file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove_all(dir);
    copy_example(dir, c.example);
    std::vector<std::string> lines = test_support::lines(slurp(dir / c.file));
    for (const auto& [n, text] : c.lines) lines.at(std::size_t(n - 1)) = text;
    std::ofstream out(dir / c.file);
    for (const std::string& l : lines) out << l << "\n";
    out.close();
    refused(c.message.ends_with(": ") ? c.message + (dir / c.file).string() : c.message);
  }
}

// A mesh file whose first block breaks at item 9 (row 4 of the elevations).
TEST_F(RefusedValueRun, MeshFileBrokenInTheFirstBlock) {
  put("a.tem", "Loop\n12 3\n0 0 0 0 0 0\n50\n1 1 1\n1\n0\n1e-4 1.2 0.05 0 0\n");
  put("job.msh", "3 5\n0 5 10\n0 0 0\n0 5 10\n0 0 0\n0 0 0\n-1 -1 -1\n-3 -3 -3\n-6 x -6\n");
  refused("Error reading line    9 in file job.msh", "job.mod Terrasond.con job.msh");
  EXPECT_NE(slurp(dir / "job.log").find("\nMesh file                   :job.msh\n"), std::string::npos);
}

}  // namespace
