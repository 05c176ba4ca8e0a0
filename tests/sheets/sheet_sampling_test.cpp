// The sampling of the sheet responses over frequency with a fake per-frequency
// routine: the refinement of one interval, and the initiation's axis (the
// transform's frequency grid), its significance summary, its frequency list and
// its thread independence.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "sheets/initfrequencysheetresponse.hpp"
#include "sheets/initfrequencysheetsampling.hpp"
#include "sheets/respfreqsheet.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/varbasicfunsheetmodeling.hpp"
#include "support/fatal_message.hpp"
#include "support/threads.hpp"

namespace {

using cd = std::complex<double>;
namespace R = INITFREQUENCYSHEETRESPONSE;
namespace V = VARBASICFUNSHEETMODELING;

int count_of(const std::string& text, const std::string& line) {
  int n = 0;
  for (std::size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++n;
  return n;
}

// ---- refinement of one interval ----------------------------------------------

// n data sets of receiver component 3 and chains of the two keys x1, x3 with
// imaginary parts 1 in every component.
struct Interval {
  std::vector<V::TFIELDCHAIN> chains;
  std::vector<V::TFIELDCHAIN::iterator> cursors;
  Interval(int n, double x1, double x3, double end_value = 1.0) : chains(static_cast<std::size_t>(n)) {
    R::SParamFirst = 1;
    R::SParamTxRx.assign(static_cast<std::size_t>(n), {});
    for (R::TSPARAMTXRX& r : R::SParamTxRx) r.RxType = 3;
    std::array<cd, 6> v;
    v.fill(cd(0, end_value));
    for (V::TFIELDCHAIN& c : chains) {
      c = {{x1, v}, {x3, v}};
      cursors.push_back(c.begin());
    }
  }
  std::vector<double> keys(int k = 0) const {
    std::vector<double> out;
    for (const V::TFIELD_EL& e : chains[static_cast<std::size_t>(k)]) out.push_back(e.LogFreq);
    return out;
  }
};

class SheetRefinement : public ::testing::Test {
 protected:
  void SetUp() override {
    SheetModelling = false;
    V::SheetFreqTol = double(0.001f);
    R::LocCounterAutoSampling = 0;
  }
  void TearDown() override { SheetModelling = false; }
};

TEST_F(SheetRefinement, NarrowIntervalsAndTheTwoSamplesOfAnInterval) {
  int solves = 0;
  auto flat = [&](double, int f, int l, R::TFIELDALLREC& F) {
    ++solves;
    for (int k = 1; k <= l - f + 1; ++k)
      for (int c = 1; c <= 6; ++c) F(k, c) = cd(0, 1);
  };
  // 100 Hz to 100.09 Hz: narrower than 0.1 %, nothing solved or inserted.
  Interval narrow(2, 2.0, std::log10(100.09));
  R::AUTO_SAMPLING_FIELD_ALLREC(narrow.chains, narrow.cursors, 1, 2, flat);
  EXPECT_EQ(solves, 0);
  EXPECT_EQ(R::LocCounterAutoSampling, 1);
  EXPECT_EQ(narrow.keys(1).size(), 2u);
  // 1 Hz to 10 Hz: the samples at 10^(1/3) and 10^(2/3) Hz in every chain.
  std::vector<double> freqs;
  Interval decade(2, 0.0, 1.0);
  R::AUTO_SAMPLING_FIELD_ALLREC(decade.chains, decade.cursors, 1, 2,
                                [&](double f, int a, int b, R::TFIELDALLREC& F) {
                                  freqs.push_back(f);
                                  flat(f, a, b, F);
                                });
  ASSERT_EQ(freqs.size(), 2u);
  EXPECT_NEAR(freqs[0], 2.154434690031884, 1e-15 * 2.15);
  EXPECT_NEAR(freqs[1], 4.641588833612778, 1e-15 * 4.64);
  for (int k = 0; k < 2; ++k) {
    const std::vector<double> keys = decade.keys(k);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_NEAR(keys[1], 1.0 / 3, 1e-16);
    EXPECT_NEAR(keys[2], 2.0 / 3, 1e-16);
  }
}

// A fake whose tested component (Hz) is `own` everywhere except v at the
// two-thirds point of the top-level interval, where component 1 is `other`;
// the other components are 1.
struct Spike {
  double own, v, other;
  int solves = 0;
  void operator()(double f, int a, int b, R::TFIELDALLREC& F) {
    ++solves;
    const bool at = std::abs(std::log10(f) - 2.0 / 3) < 1e-12;
    for (int k = 1; k <= b - a + 1; ++k) {
      for (int c = 1; c <= 6; ++c) F(k, c) = cd(0, 1);
      F(k, 3) = cd(0, at ? v : own);
      if (at) F(k, 1) = cd(0, other);
    }
  }
};

TEST_F(SheetRefinement, MispredictionAtTheToleranceRefinesOnlyInTheOwnComponent) {
  // Hz zero at both ends and at one third: the spline predicts 0 at two
  // thirds, so a sample v there mispredicts by exactly 1.
  struct Case {
    double tol, own, v, other, ends;  // ends: the stored end samples' other components
    bool refined;
  };
  const double above = std::nextafter(1.0, 2.0), tol = V::SheetFreqTol;
  for (const Case& c :
       {Case{1.0, 0, 0.5, 1, 1, true}, Case{above, 0, 0.5, 1, 1, false}, Case{tol, 1, 1, 1e6, 1, false},
        Case{tol, 0, 0.5, 1, 0, false}, Case{tol, 0, 1e-31, 1, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.tol) + " " + std::to_string(c.v));
    V::SheetFreqTol = c.tol;
    Spike spike{c.own, c.v, c.other};
    Interval iv(3, 0.0, 1.0, c.ends);
    for (V::TFIELDCHAIN& ch : iv.chains)
      for (V::TFIELD_EL& e : ch) e.Field[2] = cd(0, c.ends == 0 ? 0 : c.own);
    R::LocCounterAutoSampling = 0;
    R::AUTO_SAMPLING_FIELD_ALLREC(iv.chains, iv.cursors, 1, 3,
                                  [&](double f, int a, int b, R::TFIELDALLREC& F) { spike(f, a, b, F); });
    // Refined: the three sub-intervals each sample twice (and refine no further).
    EXPECT_EQ(spike.solves, c.refined ? 8 : 2);
    EXPECT_EQ(iv.keys(2).size(), static_cast<std::size_t>(2 + spike.solves));
  }
}

TEST_F(SheetRefinement, CallLimitWarnsWithoutSolving) {
  for (const bool variable : {true, false}) {
    SheetModelling = variable;
    const int limit = variable ? 50 : 500;
    int solves = 0;
    Interval iv(1, 0.0, 1.0);
    R::LocCounterAutoSampling = limit;
    testing::internal::CaptureStdout();
    R::AUTO_SAMPLING_FIELD_ALLREC(iv.chains, iv.cursors, 1, 1,
                                  [&](double, int, int, R::TFIELDALLREC&) { ++solves; });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(solves, 0);
    EXPECT_EQ(R::LocCounterAutoSampling, limit + 1);
    EXPECT_EQ(count_of(out, "Warning LocCounterAutoSampling limit reached!"), 1);
    // One call below the limit solves.
    R::LocCounterAutoSampling = limit - 1;
    R::AUTO_SAMPLING_FIELD_ALLREC(iv.chains, iv.cursors, 1, 1, [&](double, int, int, R::TFIELDALLREC& F) {
      ++solves;
      for (int c = 1; c <= 6; ++c) F(1, c) = cd(0, 1);
    });
    EXPECT_EQ(solves, 2);
  }
}

// ---- initiation ----------------------------------------------------------------

// Three central-loop data sets of model 1 (type 10: one sheet of 2 x 2 cells
// over one layer), the sheet responses of an analytic fake: component c of
// data set d is (d + c) i (f/f0)/(1 + i f/f0), f0 = 1 kHz; the sheets are
// significant at the axis indices `significant`. Every solve is recorded with
// its key and whether it was a significance check of the full model.
class SheetInitiation : public ::testing::Test {
 protected:
  static constexpr int kSets = 3;
  MMODEL::TMOD mod;
  std::vector<double> params = {20, 0, 0, 40, 100, 60, 360, 420, 100};
  std::vector<int> significant;
  std::mutex lock;
  std::vector<std::pair<double, bool>> solves;  // (log10 f, full model with the ratio check)

  void SetUp() override {
    MDATA::DEALLOCATETDAT(MDATA::Dat);
    for (int d = 1; d <= kSets; ++d) {
      MDATA::ALLOCATETDAT(MDATA::Dat);
      MDATA::TDAT& D = MDATA::Dat;
      D.SetPar(1, d) = 12, D.SetPar(2, d) = 20, D.SetPar(10, d) = 30.0 * d, D.SetPar(13, d) = 30.0 * d;
      D.SetPar(20, d) = 3;
      D.SetModel(1, d) = 1;
    }
    MDATA::Dat.WireLoop.resize(kSets);
    mod.ID.resize(1);
    mod.ID[0].NLay = 1;
    mod.ID[0].SheetInfo[0] = 1, mod.ID[0].SheetInfo[1] = 2, mod.ID[0].SheetInfo[2] = 2;
    saved_ = MMODEL::Mod;
    MMODEL::Mod = &mod;
    SheetModelling = false;
    OrgConValues::FDenseCSHigh = 30;
    // The initiation writes its file into the working directory.
    home_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("ts_sampling_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
    MMODEL::Mod = saved_;
    SheetModelling = false;
    test_support::set_threads(1);
    MDATA::DEALLOCATETDAT(MDATA::Dat);
  }

  void fake(double f, int a, int b, R::TFIELDALLREC& F) {
    const cd r = cd(0, f / 1e3) / cd(1, f / 1e3);
    for (int k = 1; k <= b - a + 1; ++k)
      for (int c = 1; c <= 6; ++c) F(k, c) = double(a + k - 1 + c) * r;
    if (RESPFREQSHEET::SheetRatioCheck)
      for (int i : significant)
        if (f == std::pow(10.0, 10.0 * (i - 1) / (V::NFSheet - 1) + -4.0))
          RESPFREQSHEET::SheetRespSignificant = 1;
    const std::lock_guard g(lock);
    solves.push_back({std::log10(f), RESPFREQSHEET::SheetRatioCheck && !SheetState().HostOnlySolve});
  }
  // The initiation at `threads` threads (0: serially, the thread-count call
  // answering false inside a region) into the chains returned.
  std::vector<V::TFIELDCHAIN> initiate(int threads, std::string* out = nullptr) {
    std::vector<V::TFIELDCHAIN> chains;
    V::TCOUPLINGCHAIN coupling;
    solves.clear();
    auto solve = [this](double f, int a, int b, R::TFIELDALLREC& F) { fake(f, a, b, F); };
    auto call = [&] {
      R::INITIATEFREQURESPSHEET(1, 1, kSets, static_cast<int>(params.size()), params, 30, chains, coupling,
                                solve);
    };
    test_support::set_threads(std::max(threads, 2));
    if (out) testing::internal::CaptureStdout();
    if (threads == 0) {
      MPARALLEL::STARTOPENMP(1);
#pragma omp parallel num_threads(2)
      {
#pragma omp master
        call();
      }
    } else {
      test_support::set_threads(threads);
      call();
    }
    if (out) *out = testing::internal::GetCapturedStdout();
    return chains;
  }
  std::vector<std::string> file_lines() const {
    std::ifstream in("WhereToComputeSheetResp.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

 private:
  MMODEL::TMOD* saved_ = nullptr;
  std::filesystem::path home_, dir_;
};

// The axis at density 30: 301 keys -4, -4 + 1/30, .., 6, each a frequency
// 10^(-i/30) Hz that the transform reads, solved once with the full model; the
// file holds every key with flag 1 up to the last significant one.
TEST_F(SheetInitiation, AxisIsTheTransformGridAndTheFileHoldsItsFlags) {
  significant = {5, 80};
  std::string out;
  const std::vector<V::TFIELDCHAIN> chains = initiate(4, &out);
  constexpr int kNF = 301;
  ASSERT_EQ(V::NFSheet, kNF);
  ASSERT_EQ(chains.size(), static_cast<std::size_t>(kSets));  // the run's data sets
  std::vector<double> keys;
  for (const V::TFIELD_EL& e : chains[0]) keys.push_back(e.LogFreq);
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kNF));
  EXPECT_EQ(keys.front(), -4.0);
  EXPECT_EQ(keys.back(), 6.0);
  // The transform's frequencies by its own recursion from 1 Hz (key 0, element
  // 121): f times or over 10^(1/30) per step.
  const double r = std::pow(10.0, 1.0 / 30);
  for (int dir : {1, -1})
    for (int i = 121, steps = 0; i >= 1 && i <= kNF; i += dir, ++steps) {
      double f = 1.0;
      for (int j = 0; j < steps; ++j) f = dir > 0 ? f * r : f / r;
      EXPECT_NEAR(keys[static_cast<std::size_t>(i - 1)], std::log10(f), 1e-13) << i;
    }
  for (const V::TFIELDCHAIN& c : chains) EXPECT_EQ(c.size(), keys.size());
  EXPECT_LT(std::abs(chains[2].back().Field[0] - 4.0 * cd(0, 1e3) / cd(1, 1e3)), 1e-15);  // the sample
  ASSERT_EQ(solves.size(), static_cast<std::size_t>(kNF));  // one solve of all sets per key
  for (const auto& [x, full] : solves) EXPECT_TRUE(full) << x;
  const std::vector<std::string> lines = file_lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kNF));
  for (int i = 1; i <= kNF; ++i) {
    std::istringstream l(lines[static_cast<std::size_t>(i - 1)]);
    int index = 0, flag = -1;
    double f = 0;
    l >> index >> f >> flag;
    EXPECT_EQ(index, i);
    EXPECT_NEAR(f, std::pow(10.0, -4.0 + (i - 1) / 30.0), 1e-12 * f);
    EXPECT_EQ(flag, i <= 80 ? 1 : 0) << i;
  }
  EXPECT_EQ(count_of(out, "DEBUG SHEET SheetVariableBackground= F"), 1);
}

// The band reaches the decade at or above 100/t for the earliest time t of the
// data sets (6 at least, 10 at most; 6 when no set has a time).
TEST_F(SheetInitiation, BandTopFollowsTheEarliestTime) {
  struct Case {
    double earliest;
    double top;
  };
  for (const Case& c : {Case{0, 6}, Case{1e-4, 6}, Case{1e-5, 7}, Case{2e-6, 8}, Case{1e-12, 10}}) {
    for (int d = 1; d <= kSets; ++d) MDATA::Dat.SetPar(tem_rows::kTimeMin, d) = c.earliest == 0 ? 0 : 1e-3;
    MDATA::Dat.SetPar(tem_rows::kTimeMin, 2) = c.earliest;
    const std::vector<V::TFIELDCHAIN> chains = initiate(2);
    EXPECT_EQ(V::NFSheet, 30 * (c.top + 4) + 1) << c.earliest;
    EXPECT_EQ(chains[0].back().LogFreq, c.top) << c.earliest;
    EXPECT_EQ(file_lines().size(), static_cast<std::size_t>(V::NFSheet)) << c.earliest;
  }
}

// With a variable background the responses above the last significant key are
// zeroed (every one when none is); a fixed background keeps them.
TEST_F(SheetInitiation, VariableBackgroundZeroesAboveTheSignificantBand) {
  struct Case {
    bool variable;
    std::vector<int> significant;
    bool zeroed_above;
  };
  for (const Case& c : {Case{false, {}, false}, Case{false, {7}, false}, Case{true, {}, true},
                        Case{true, {7}, true}, Case{true, {300}, false}}) {
    SCOPED_TRACE(std::to_string(c.variable) + " " + std::to_string(c.significant.size()));
    significant = c.significant;
    if (c.variable) {
      ModSheet.ID.resize(1);
      ModSheet.ID[0].NLay = 1;
      ModSheet.ID[0].SheetInfo[0] = 1, ModSheet.ID[0].SheetInfo[1] = 2, ModSheet.ID[0].SheetInfo[2] = 2;
      SheetParCurrent.assign(params.begin(), params.begin() + 8);
      mod.NModels = 1;
      mod.XYZ.resize(1);
      mod.ID[0].ModType = 1, mod.ID[0].NPar = 1, mod.ID[0].ParOffset = 1;
      mod.ID[0].FirstSet = 1, mod.ID[0].LastSet = kSets;
    }
    SheetModelling = c.variable;
    const std::vector<double> saved = params;
    if (c.variable) params = {100};
    const std::vector<V::TFIELDCHAIN> chains = initiate(2);
    params = saved;
    const int last = c.significant.empty() ? 0 : c.significant.back();
    const double above = -4.0 + last / 30.0;  // the key of element last + 1
    int zeros = 0, above_last = 0;
    for (const V::TFIELD_EL& e : chains[1]) {
      zeros += e.Field[2] == cd(0, 0);
      above_last += e.LogFreq >= above - 1e-12;
    }
    EXPECT_EQ(zeros, c.zeroed_above ? above_last : 0);
    if (c.zeroed_above) { EXPECT_GT(zeros, 0); }
  }
}

// A frequency list that cannot be written (a folder of its name) ends the run
// naming it.
TEST_F(SheetInitiation, UnwritableFrequencyListEndsTheRun) {
  std::filesystem::create_directory("WhereToComputeSheetResp.txt");
  const std::string message = test_support::fatal_message([&] { initiate(1); });
  EXPECT_NE(message.find("The sheet frequency list "), std::string::npos) << message;
  EXPECT_NE(message.find("/WhereToComputeSheetResp.txt could not be written"), std::string::npos) << message;
}

TEST_F(SheetInitiation, ThreadCountsAndSerialGiveTheSameChains) {
  significant = {5, 80};
  const std::vector<V::TFIELDCHAIN> one = initiate(1);
  const std::vector<V::TFIELDCHAIN> serial = initiate(0);
  auto same = [](const std::vector<V::TFIELDCHAIN>& a, const std::vector<V::TFIELDCHAIN>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k].size() != b[k].size()) return false;
      for (auto i = a[k].begin(), j = b[k].begin(); i != a[k].end(); ++i, ++j)
        if (i->LogFreq != j->LogFreq || i->Field != j->Field) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(one, serial));
  for (int threads : {2, 3, 4, 7}) EXPECT_TRUE(same(one, initiate(threads))) << threads;
  // A second initiation over the same array keeps nothing of the first, and
  // the chains of data sets outside the range stay.
  std::vector<V::TFIELDCHAIN> chains(kSets + 1);
  chains[kSets].push_back({1.0, {}});
  V::TCOUPLINGCHAIN coupling;
  auto solve = [this](double f, int a, int b, R::TFIELDALLREC& F) { fake(f, a, b, F); };
  for (int pass = 0; pass < 2; ++pass)
    R::INITIATEFREQURESPSHEET(1, 1, kSets, static_cast<int>(params.size()), params, 30, chains, coupling,
                              solve);
  EXPECT_EQ(chains[0].size(), one[0].size());
  EXPECT_EQ(chains[kSets].size(), 1u);
}

}  // namespace
