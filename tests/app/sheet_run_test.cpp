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

// The example's true plate with one line changed: each model the sheet solver
// would compute as another one (or not at all) is refused by the model reader
// with exit status 1, the ".err" naming the model, the sheet and the line or
// the counts. The plate: top 40 m, 150 m down dip, under 30 m of overburden.
TEST(SheetRun, ModelReaderRefusesWhatTheSolverCannotCompute) {
  struct Case {
    const char *from, *to, *message;
  };
  const Case cases[] = {
      // dip -17: the lower edge 3.9 m above the ground
      {"\n 420 -1\n", "\n 343 -1\n",
       "Sheet # 1 of model # 1 lies partly above the ground: its shallowest point lies at depth -3.85576 m"},
      {"\n 420 -1\n", "\n 330 -1\n",
       "Sheet # 1 of model # 1 lies partly above the ground: its shallowest point lies at depth -35 m"},
      // top 10 m inside the overburden; dip -10 crossing the interface; dip
      // 200 (beyond 180) raising the lower edge above the ground as well
      {"\n 40 -1\n", "\n 10 -1\n",
       "Sheet # 1 of model # 1 lies partly above the first interface of the host (depth 30 m): its "
       "shallowest point lies at depth 10 m"},
      {"\n 420 -1\n", "\n 350 -1\n",
       "Sheet # 1 of model # 1 lies partly above the first interface of the host (depth 30 m): its "
       "shallowest point lies at depth 13.9528 m"},
      {"\n 420 -1\n", "\n 560 -1\n",
       "Sheet # 1 of model # 1 lies partly above the ground: its shallowest point lies at depth -11.303 m"},
      {"\n 40 -1\n", "\n nan -1\n",
       "Sheet parameter 4 (top depth) of sheet # 1 is not a finite number (or not readable) in line 13 in "
       "model #     1"},
      {"\n 300 0.001\n", "\n inf 0.001\n",
       "Sheet parameter 5 (length) of sheet # 1 is not a finite number (or not readable) in line 14 in "
       "model #     1"},
      {"\n2 1 8 3\n", "\n2 1 200 200\n",
       "Not enough memory: the sheet system of 1 sheet(s) of 200 x 200 cells (80000 unknowns, 1 threads) "
       "needs "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const fs::path dir = make_scratch_dir("sheet_run_refused");
    fs::remove_all(dir);
    copy_example(dir, "sheet-tem");
    std::ofstream(dir / "one.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = 1\n";
    std::string model = slurp(dir / "truemodel.mod");
    const std::size_t at = model.find(c.from);
    ASSERT_NE(at, std::string::npos);
    model.replace(at, std::string(c.from).size(), c.to);
    std::ofstream(dir / "job.mod") << model;
    ASSERT_EQ(run_job(dir, "job.mod one.con"), 1);
    const std::string err = slurp(dir / "job.err");
    EXPECT_TRUE(err.starts_with(c.message)) << err;
    if (std::string(c.message).starts_with("Not enough memory"))
      EXPECT_NE(err.find("GB of physical memory. Model file: job.mod, line 9\n"), std::string::npos) << err;
    else EXPECT_NE(err.find(" Model file: job.mod\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "job00001.fwr"));
    fs::remove_all(dir);
  }
}

// A receiver off its central loop: 100 m off (the source becomes an offset
// loop) or 0.3 m off (the receiver is moved onto the centre). The data set's
// line is written once, not at each of the hundreds of frequencies solved.
TEST(SheetRun, RepairLinesOncePerDataSet) {
  struct Case {
    const char *rx, *line;
  };
  const Case cases[] = {{"1000.00", "Source flag adjusted from SType=12 to Stype=13"},
                        {"900.30", "does not coinside. Reciver moved to transmitter location."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rx);
    const fs::path dir = make_scratch_dir("sheet_run_repairs");
    fs::remove_all(dir);
    copy_example(dir, "sheet-tem");
    std::ofstream(dir / "one.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = 2\n";
    std::string tem = slurp(dir / "sounding1.tem");
    const std::string from = "900.00      1000.00         0.00       900.00";
    ASSERT_NE(tem.find(from), std::string::npos);
    tem.replace(tem.find(from), from.size(), "900.00      1000.00         0.00       " + std::string(c.rx));
    std::ofstream(dir / "sounding1.tem") << tem;
    std::string model = slurp(dir / "truemodel.mod");
    model.replace(model.find("5 0\n"), 4, "1 0\n");
    for (const char* s :
         {"1 10 sounding2.tem\n", "1 10 sounding3.tem\n", "1 10 sounding4.tem\n", "1 10 sounding5.tem\n"})
      model.erase(model.find(s), std::string(s).size());
    std::ofstream(dir / "job.mod") << model;
    ASSERT_EQ(run_job(dir, "job.mod one.con"), 0) << slurp(dir / "job.err");
    const std::string out = slurp(dir / "stdout.txt");
    int n = 0;
    for (std::size_t at = out.find(c.line); at != std::string::npos; at = out.find(c.line, at + 1)) ++n;
    EXPECT_EQ(n, 1);
    fs::remove_all(dir);
  }
}
}  // namespace
