// Whole runs of thin-sheet soundings through the executable.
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
#include "support/log_file.hpp"

namespace fs = std::filesystem;

namespace {

// A two-layer host (100 ohm-m, 30 m over 500 ohm-m) as a layered model of
// type 1 for every data set of `sets`, or with the layers given.
std::string layered_job(const std::string& sets, int nsets, const std::string& layers) {
  return "Layered host\n" + std::to_string(nsets) + " 0\n" + sets + "-1\n" + layers;
}
const char* const kTwoLayers = "2 0 0 0\n 100 0.001\n 500 0.001\n 30 0.001\n 30 -1\n";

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
      {"\n2 1 16 6\n", "\n2 1 200 200\n",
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

// A variable background (model type 1001) is checked as a fixed one: a plate
// above the first interface of the models' host, and a sheet block whose
// layer count is not the models', are refused naming what is wrong.
TEST(SheetRun, VariableBackgroundIsCheckedAsAFixedOne) {
  struct Case {
    int block_layers;
    const char *top, *message;
  };
  const Case cases[] = {
      {2, "10",
       "Sheet # 1 of model # 1 lies partly above the first interface of the host (depth 30 m): its "
       "shallowest "
       "point lies at depth 10 m Model file: job.mod"},
      {1, "40",
       "The sheet block has 1 layer(s) and model # 1 has 2: the host of the sheets is the mean of the "
       "models' "
       "layers, so every model must have as many Model file: job.mod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const fs::path dir = make_scratch_dir("sheet_run_variable");
    fs::remove_all(dir);
    copy_example(dir, "sheet-tem");
    std::ofstream(dir / "one.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = 1\n";
    std::ofstream(dir / "job.mod") << "Variable\n1 0\n1 1001 sounding3.tem\n-1\n"
                                   << c.block_layers << " 1 8 3\n 20 -1\n 1000 0.001\n 1000 0.001\n " << c.top
                                   << " -1\n 300 0.001\n 150 0.001\n 450 0.001\n 420 -1\n"
                                   << kTwoLayers;
    ASSERT_EQ(run_job(dir, "job.mod one.con"), 1);
    EXPECT_EQ(slurp(dir / "job.err"), std::string(c.message) + "\nFatal error in program Terrasond\n");
    fs::remove_all(dir);
  }
}

// One earth written as two or three layers (the overburden split at 10 m)
// gives one plate response: the coupling host is formed after equal
// neighbouring layers are merged, and nothing warns of a third layer.
TEST(SheetRun, SplitOverburdenGivesTheSameResponse) {
  const fs::path dir = make_scratch_dir("sheet_run_split");
  fs::remove_all(dir);
  copy_example(dir, "sheet-tem");
  std::ofstream(dir / "n.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = 2\n";
  std::string two = slurp(dir / "truemodel.mod");
  two.replace(two.find("5 0\n"), 4, "1 0\n");
  for (const char* s :
       {"1 10 sounding1.tem\n", "1 10 sounding2.tem\n", "1 10 sounding4.tem\n", "1 10 sounding5.tem\n"})
    two.erase(two.find(s), std::string(s).size());
  two.replace(two.find("2 1 16 6\n"), 9, "2 1 8 3\n");
  std::string three = two;
  three.replace(three.find("2 1 8 3\n"), 8, "3 1 8 3\n");
  three.replace(three.find(" 100 0.001\n"), 11, " 100 0.001\n 100 0.001\n");
  three.replace(three.find(" 30 0.001\n -1 -1\n"), 18, " 10 0.001\n 20 0.001\n -1 -1\n -1 -1\n");
  std::ofstream(dir / "two.mod") << two;
  std::ofstream(dir / "three.mod") << three;
  ASSERT_EQ(run_job(dir, "two.mod n.con"), 0) << slurp(dir / "two.err");
  ASSERT_EQ(run_job(dir, "three.mod n.con"), 0) << slurp(dir / "three.err");
  EXPECT_EQ(slurp(dir / "stdout.txt").find("has 3 layers"), std::string::npos);
  const auto a = gates(slurp(dir / "two00001.fwr")), b = gates(slurp(dir / "three00001.fwr"));
  ASSERT_EQ(a.size(), 18u);
  ASSERT_EQ(b.size(), 18u);
  for (std::size_t g = 0; g < a.size(); ++g) EXPECT_NEAR(b[g].second / a[g].second, 1.0, 1e-3) << a[g].first;
  fs::remove_all(dir);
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
// A plate of vanishing conductance (1e-9 S) computed through the sheet
// response chains against the layered host alone at the same filter density:
// the chain's samples at the transform's frequencies, up to the band that the
// earliest gate needs, keep every gate within 2e-3, at 1 and at 3 threads
// alike, and at the density 20 too (whose earliest gates drew on the spectrum
// above 1e6 Hz).
TEST(SheetRun, VanishingConductanceGivesTheHost) {
  const fs::path dir = make_scratch_dir("sheet_run_host_limit");
  fs::remove_all(dir);
  copy_example(dir, "sheet-tem");
  std::string sets;
  for (int k = 1; k <= 5; ++k) sets += "1 1 sounding" + std::to_string(k) + ".tem\n";
  std::ofstream(dir / "host.mod") << layered_job(sets, 5, kTwoLayers);
  std::string model = slurp(dir / "truemodel.mod");
  model.replace(model.find("\n 20 -1\n"), 9, "\n 1e-9 -1\n");
  std::ofstream(dir / "plate.mod") << model;
  std::vector<std::pair<int, int>> runs = {{1, 14}, {3, 14}};  // threads, density
  if (!kSanitized) runs.push_back({3, 20});
  for (auto [threads, density] : runs) {
    SCOPED_TRACE(std::to_string(threads) + " threads, density " + std::to_string(density));
    std::ofstream(dir / "n.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = " << threads
                                 << "\nFDenseCSHigh = " << density << "\n";
    ASSERT_EQ(run_job(dir, "host.mod n.con"), 0) << slurp(dir / "host.err");
    ASSERT_EQ(run_job(dir, "plate.mod n.con"), 0) << slurp(dir / "plate.err");
    for (int k = 1; k <= 5; ++k) {
      const std::string name = "0000" + std::to_string(k) + ".fwr";
      const auto sheet = gates(slurp(dir / ("plate" + name))), host = gates(slurp(dir / ("host" + name)));
      ASSERT_EQ(sheet.size(), 18u);
      ASSERT_EQ(host.size(), 18u);
      for (std::size_t g = 0; g < sheet.size(); ++g)
        EXPECT_NEAR(sheet[g].second / host[g].second, 1.0, 2e-3)
            << "sounding " << k << " at " << sheet[g].first;
    }
  }
  fs::remove_all(dir);
}

// The same from the first microsecond, with the loop on the ground and 30 m up
// (20 m radius, 19 gates from 1 us to 1 ms, the plate on 8 x 3 cells) at the
// densities 14, 20 and 30: the host's field at the receiver is taken in the
// quasi-static limit of the layered road, whose air path a loop in the air
// would otherwise meet above about 1 MHz, where the earliest gates read.
TEST(SheetRun, VanishingConductanceGivesTheHostFromTheFirstMicrosecond) {
  const fs::path dir = make_scratch_dir("sheet_run_host_early");
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (int height : {0, 30}) {
    std::string tem = "Loop\n12 3\n1000 1000 " + std::to_string(-height) + " 1000 1000 " +
                      std::to_string(-height) + "\n20\n3 3 3\n1 0\n0 0 1.0\n";
    for (int g = 0; g < 19; ++g) tem += std::to_string(1e-6 * std::pow(10.0, g / 6.0)) + " 1e-9 0.03 0 0\n";
    std::ofstream(dir / ("h" + std::to_string(height) + ".tem")) << tem;
  }
  const std::string sets = "1 1 h0.tem\n1 1 h30.tem\n";
  std::ofstream(dir / "host.mod") << layered_job(sets, 2, kTwoLayers);
  std::string plate = "Vanishing plate\n2 0\n1 10 h0.tem\n1 10 h30.tem\n-1\n2 1 8 3\n";
  for (const char* v : {"1e-9", "1000", "1000", "60", "300", "150", "450", "405", "100", "500", "30"})
    plate += std::string(" ") + v + " 0.001\n";
  std::ofstream(dir / "plate.mod") << plate + " -1 -1\n";
  for (int density : {14, 20, 30}) {
    if (kSanitized && density != 14) continue;
    SCOPED_TRACE("density " + std::to_string(density));
    std::ofstream(dir / "n.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = 2\nFDenseCSHigh = "
                                 << density << "\n";
    ASSERT_EQ(run_job(dir, "host.mod n.con"), 0) << slurp(dir / "host.err");
    ASSERT_EQ(run_job(dir, "plate.mod n.con"), 0) << slurp(dir / "plate.err");
    for (int k = 1; k <= 2; ++k) {
      const std::string name = "0000" + std::to_string(k) + ".fwr";
      const auto sheet = gates(slurp(dir / ("plate" + name))), host = gates(slurp(dir / ("host" + name)));
      ASSERT_EQ(sheet.size(), 19u);
      ASSERT_EQ(host.size(), 19u);
      for (std::size_t g = 0; g < sheet.size(); ++g)
        EXPECT_NEAR(sheet[g].second / host[g].second, 1.0, 2e-3)
            << (k == 1 ? "on the ground" : "30 m up") << " at " << sheet[g].first;
    }
  }
  fs::remove_all(dir);
}

// The dipping plate of the example on its coarse 8 x 3 grid (cells of 37.5 x
// 50 m), under the middle loop, in the two-layer host and in a uniform 500
// ohm-m: the transient of a diffusing field is smooth in ln t, so the third
// difference of ln |dB/dt| over 25 gates from 0.2 to 0.8 ms stays near the
// host's own (1e-4; the plate's shape adds about 1.5e-3) at densities 14 and 30
// of the sampled spectrum: no step in the spectrum from a cell pair's
// integration rule switching with frequency.
TEST(SheetRun, CoarseCellsGiveASmoothTransient) {
  const fs::path dir = make_scratch_dir("sheet_run_coarse_smooth");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string tem = "Loop\n12 3\n1000 1000 0 1000 1000 0\n20\n3 3 3\n1 0\n0 0 1.0\n";
  for (int g = 0; g < 25; ++g) {
    char t[32];
    std::snprintf(t, sizeof t, "%.6e", 2e-4 * std::pow(4.0, g / 24.0));
    tem += std::string(t) + " 1e-9 0.03 0 0\n";
  }
  std::ofstream(dir / "s.tem") << tem;
  for (const char* rho1 : {"100", "500"}) {
    std::string plate = "Dipping plate\n1 0\n1 10 s.tem\n-1\n2 1 8 3\n";
    for (const char* v : {"20", "1000", "1000", "40", "300", "150", "450", "420", rho1, "500", "30"})
      plate += std::string(" ") + v + " 0.001\n";
    std::ofstream(dir / "plate.mod") << plate + " -1 -1\n";
    for (int density : {14, 30}) {
      if (kSanitized && density != 14) continue;
      SCOPED_TRACE(std::string("overburden ") + rho1 + " ohm-m, density " + std::to_string(density));
      std::ofstream(dir / "n.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = 2\nFDenseCSHigh = "
                                   << density << "\n";
      ASSERT_EQ(run_job(dir, "plate.mod n.con"), 0) << slurp(dir / "plate.err");
      const auto g = gates(slurp(dir / "plate00001.fwr"));
      ASSERT_EQ(g.size(), 25u);
      std::vector<double> y;
      for (const auto& [t, v] : g) y.push_back(std::log(std::abs(v)));
      for (std::size_t i = 3; i < y.size(); ++i)
        EXPECT_LT(std::abs(y[i] - 3 * y[i - 1] + 3 * y[i - 2] - y[i - 3]), 4e-3) << "at " << g[i].first;
    }
  }
  fs::remove_all(dir);
}

// The quasi-Newton driver on a plate at the interface (data of a plate 0.5 m
// below it, 4 x 2 cells, one loop), started 6 m lower, as a model of type 10
// and as a sheet block over a variable background (type 1001): every model it
// evaluates has its sheet responses computed afresh, so the misfit falls (the
// responses of the start served every later model before, and the run stopped
// at the start), and a trial step above the first interface is limited at it
// in the vector itself, so that every sheet of the ".emo" lies in the basement
// (shallowest point Z + Height sin(Dip) at 30 m or below).
TEST(SheetRun, QuasiNewtonStepsComputeAndReportTheirOwnModel) {
  if (kSanitized) GTEST_SKIP() << "an inversion of sheet soundings runs in the release build only";
  const fs::path dir = make_scratch_dir("sheet_run_quasi_newton");
  fs::remove_all(dir);
  copy_example(dir, "sheet-tem");
  auto plate = [](int type, const char* set, const char* nite, const char* cond, const char* z) {
    std::string m = "Plate\n1 0\n1 " + std::to_string(type) + " " + set + "\n" + nite + "\n2 1 4 2\n";
    for (const char* v :
         {cond, "1000 0.001", "1000 0.001", z, "300 0.001", "150 0.001", "450 0.001", "420 -1"})
      m += std::string(" ") + v + "\n";
    if (type == 1001) return m + kTwoLayers;
    return m + " 100 0.001\n 500 0.001\n 30 0.001\n -1 -1\n";
  };
  std::ofstream(dir / "true.mod") << plate(10, "sounding3.tem", "-1", "20 -1", "30.5 -1");
  std::ofstream(dir / "f.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = 4\n";
  ASSERT_EQ(run_job(dir, "true.mod f.con"), 0) << slurp(dir / "true.err");
  fs::copy_file(dir / "true00001.fwr", dir / "data.tem");
  std::ofstream(dir / "q.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = 4\nSolverType = 101\n";
  for (int type : {10, 1001}) {
    SCOPED_TRACE("model type " + std::to_string(type));
    std::ofstream(dir / "job.mod") << plate(type, "data.tem", "3", "12 -1", "36 -1");
    ASSERT_EQ(run_job(dir, "job.mod q.con"), 0) << slurp(dir / "job.err");
    const auto ite = ite_rows(slurp(dir / "job.ite"));
    ASSERT_GE(ite.size(), 2u);
    EXPECT_LT(ite.back()[2], 0.8 * ite.front()[2]);  // the data misfit
    // The sheet's rows: iteration, conductance, x, y, Z, width, height, strike, dip.
    const std::string emo = slurp(dir / "job.emo");
    const std::size_t at = emo.find(type == 10 ? "  Parameters (0..NIte)" : "Sheet Parameters (0..NIte)");
    ASSERT_NE(at, std::string::npos);
    std::istringstream in(emo.substr(at));
    std::string line;
    std::getline(in, line);
    int rows = 0;
    while (std::getline(in, line)) {
      const std::vector<double> v = numbers(line);
      if (v.size() < 9 && rows == 0) continue;  // the column names
      if (v.size() < 9) break;
      const double z = v[4], height = v[6], dip = (v[8] - 360) * M_PI / 180;
      EXPECT_GE(z + height * std::sin(dip), 30 - 0.1) << line;  // the file's four digits
      ++rows;
    }
    EXPECT_EQ(rows, static_cast<int>(ite.size()));
  }
  fs::remove_all(dir);
}

// A wide horizontal plate (600 x 600 m, 10 S, at 60 m in the basement) under
// a 100 m loop, in cells of 50 m (half the loop radius), against the layered
// earth with a thin layer of the same conductance (1 m of 0.1 ohm-m around
// 60 m): within 3.5 % at every gate to 1 ms (the cells' error is second order
// in their size, the plate's edges add theirs at late times).
TEST(SheetRun, WideHorizontalSheetGivesTheThinLayer) {
  if (kSanitized) GTEST_SKIP() << "a sounding of 144 cells runs in the release build only";
  const fs::path dir = make_scratch_dir("sheet_run_thin_layer");
  fs::remove_all(dir);
  copy_example(dir, "sheet-tem");
  std::string tem = slurp(dir / "sounding3.tem");
  tem.replace(tem.find("    20.00  "), 11, "   100.00  ");
  std::ofstream(dir / "loop.tem") << tem;
  std::ofstream(dir / "n.con") << "[TerrasondSettings]\nOutputGen = 1\nNCPUs = 4\n";
  std::ofstream(dir / "layer.mod") << layered_job("1 1 loop.tem\n", 1,
                                                  "4 0 0 0\n 100 0.001\n 500 0.001\n 0.1 0.001\n 500 0.001\n"
                                                  " 30 0.001\n 29.5 0.001\n 1 0.001\n 30 -1\n 59.5 -1\n"
                                                  " 60.5 -1\n");
  ASSERT_EQ(run_job(dir, "layer.mod n.con"), 0) << slurp(dir / "layer.err");
  // Upper edge along x (strike 0) through y = 700, the plate extending to +y.
  std::ofstream(dir / "plate.mod") << "Wide plate\n1 0\n1 10 loop.tem\n-1\n2 1 12 12\n 10 -1\n 1000 0.001\n"
                                      " 700 0.001\n 60 -1\n 600 0.001\n 600 0.001\n 360 0.001\n 360 -1\n"
                                      " 100 0.001\n 500 0.001\n 30 0.001\n 30 -1\n";
  ASSERT_EQ(run_job(dir, "plate.mod n.con"), 0) << slurp(dir / "plate.err");
  const auto sheet = gates(slurp(dir / "plate00001.fwr")), layer = gates(slurp(dir / "layer00001.fwr"));
  ASSERT_EQ(sheet.size(), 18u);
  ASSERT_EQ(layer.size(), 18u);
  int checked = 0;
  for (std::size_t g = 0; g < sheet.size(); ++g) {
    if (sheet[g].first > 1.001e-3) continue;
    EXPECT_NEAR(sheet[g].second / layer[g].second, 1.0, 0.035) << sheet[g].first;
    ++checked;
  }
  EXPECT_EQ(checked, 14);
  fs::remove_all(dir);
}

}  // namespace
