// Whole runs of thin-sheet soundings through the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

// A sheet run whose data set has a source type the sheet solver has no source
// for (an in-loop receiver, 14) ends with status 1 and the set-up's message.
TEST(SheetRun, SourceTypeWithoutASheetSourceEndsTheRun) {
  const fs::path dir = make_scratch_dir("sheet_run_source");
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  std::ofstream(dir / "a.tem") << "Loop\n14 3\n1000 1000 0 1000 1000 0\n50 0\n1 1 1\n1 0\n0\n"
                                  "1e-5 181.9 0.05 0 0\n1e-4 1.2 0.05 0 0\n";
  std::string model = "Job\n1 0\n1 10 a.tem\n-1\n1 1 2 2\n";
  for (const char* v : {"1", "1000", "985", "40", "100", "60", "360", "420", "100"})
    model += std::string(" ") + v + " 0.5\n";
  std::ofstream(dir / "job.mod") << model;
  ASSERT_EQ(run_job(dir), 1);
  const std::string message = "Source type not implemented. Error in subroutine InitiateSparamAllRec.";
  EXPECT_EQ(slurp(dir / "job.err").substr(0, message.size() + 1), message + "\n");
  EXPECT_TRUE(slurp(dir / "job.log").ends_with("\n" + message + "\nFatal error in program Terrasond\n"));
  fs::remove_all(dir);
}

}  // namespace
