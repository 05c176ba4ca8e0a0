// The finite-difference Jacobian over toy forward responses: the derivative
// formulas in every space, the step and skip rules, missing data, the model
// restored, thread and range invariance and the locked hand-over.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "driver/clocks.hpp"
#include "inversion/jacobian_fixture.hpp"

namespace {

TEST_F(Jacobian, LinearForwardGivesItsCoefficients) {
  // Two type-1 soundings of 3 layers (5 parameters) with 4 and 3 data.
  std::vector<double> x = soundings({{{1, 3, 4}}, {{1, 3, 3}}});
  for (bool two_sided : {false, true}) {
    fd(x, toy::linear, 1, 1, two_sided);
    EXPECT_EQ(MMAKEG::G.nnz, 4 * 5 + 3 * 5);
    for (int m = 1; m <= 2; ++m)
      for (int j = 0; j < (m == 1 ? 4 : 3); ++j)
        for (int i = 0; i < 5; ++i) {
          const double a = toy::coefficient(m, j, i);
          EXPECT_NEAR(at((m - 1) * 4 + j + 1, (m - 1) * 5 + i + 1), a, 1e-12 * a);
        }
  }
}

TEST_F(Jacobian, SquareInLogSpacesAndTheDifferenceFloor) {
  std::vector<double> x = soundings({{{1, 3, 5}}});
  fd(x, toy::square, 0, 0, true);
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(at(i, i), 2.0, 1e-12);
  fd(x, toy::square, 0, 0, false);
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(at(i, i), 2.02, 1e-12);
  EXPECT_EQ(at(1, 2), 1e-60 / (0.02 * x[1]) * x[1] / (x[0] * x[0]));  // unchanged datum
  // Linear data in log model space: (2p + h) p.
  fd(x, toy::square, 1, 0, false);
  EXPECT_NEAR(at(3, 3), 2.02 * x[2] * x[2], 1e-12);
  // A response that does not change gives 1e-60 / h, never 0.
  fd(x, toy::constant, 1, 1, false);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(at(2, i), 1e-60 / (0.02 * x[static_cast<std::size_t>(i - 1)]));
}

TEST_F(Jacobian, FixedParametersAndIterationRules) {
  // Model 1: type 1, prior deviations 0.001 (fixed), 0 and -1 (perturbed).
  // Model 2: type 6 (altitude and angle first), 2 layers, 5 parameters.
  std::vector<double> x = soundings({{{1, 2, 3}}, {{6, 2, 5}}});
  mod_.StdPar[0] = 0.001;
  mod_.StdPar[1] = 0.0;
  mod_.StdPar[2] = -1.0;
  OrgConValues::NIteAlt = OrgConValues::NIteAng = 1;
  fd(x, toy::square, 1, 0, false, 1);
  EXPECT_EQ(column_count(1), 0);
  EXPECT_EQ(column_count(2), 3);
  EXPECT_EQ(column_count(3), 3);
  EXPECT_EQ(column_count(4), 0);  // altitude within NIteAlt
  EXPECT_EQ(column_count(5), 0);  // angle within NIteAng
  EXPECT_EQ(column_count(6), 5);
  // Iteration 2: both perturbed, the angle with 0.002, the altitude with 0.02
  // (entry (2p + h) p = p^2 (2 + f)).
  fd(x, toy::square, 1, 0, false, 2);
  EXPECT_NEAR(at(4, 4) / (x[3] * x[3]) - 2.0, 0.02, 1e-12);
  EXPECT_NEAR(at(5, 5) / (x[4] * x[4]) - 2.0, 0.002, 1e-12);
  EXPECT_NEAR(at(6, 6) / (x[5] * x[5]) - 2.0, 0.02, 1e-12);
}

TEST_F(Jacobian, ExtraParameterPerturbationOfItsDescriptor) {
  // The first catalogued non-legacy type with an extra parameter outside the
  // iteration groups.
  int type = 0;
  for (int code : MTMODID::CATALOGUECODES()) {
    MTMODID::TMODIDEXTENDED id;
    if (MTMODID::MTMODIDOLDTYPE(code) || !MTMODID::MTMODIDINIT(id, code) || id.NExtra < 1 ||
        id.ExtraPar[0].SkipAlt || id.ExtraPar[0].SkipAng || id.Is2D)
      continue;
    type = code;
    break;
  }
  ASSERT_NE(type, 0);
  std::vector<double> x = soundings({{{type, 2, 3}}});
  mod_.ID[0].ExtraPar[0].Perturbation = 0.05;
  const int n = mod_.ID[0].NPar;
  ASSERT_GE(n, 3);
  MSMAT::SMATCREATE(MMAKEG::G, 3, n, "G");
  // Data x_1^2, x_2^2, x_3^2: the extra parameter takes 5 %, a layer
  // parameter 2 %.
  fd(x, toy::square, 1, 0, false);
  EXPECT_NEAR(at(1, 1) / (x[0] * x[0]) - 2.0, 0.05, 1e-12);
  const int layer = mod_.ID[0].NExtra + 1;
  ASSERT_LE(layer, 3);
  EXPECT_NEAR(at(layer, layer) / (x[layer - 1] * x[layer - 1]) - 2.0, 0.02, 1e-12);
}

// Forward that records its calls and marks data missing on request.
struct TCALL {
  int m, k, init;
  bool last;
};
std::vector<TCALL> calls;
std::vector<double> seen;  // parameter vectors of the perturbed calls

void recording(std::span<double> Fwr, std::span<const double> x, int& n, int np, int m, int f, int l, int k,
               int& init, bool d, bool h, bool last) {
  calls.push_back({m, k, init, last});
  toy::square(Fwr, x, n, np, m, f, l, k, init, d, h, last);
  if (k == -1) {
    Fwr[1] = -1e101;  // datum 2: missing reference
    Fwr[2] = 0.0;     // datum 3: zero reference
  }
  // Datum 4 missing in d- only (a step down of parameter 4).
  if (k == 4 && x[3] < 1.4 - 1e-9) Fwr[3] = -2e100;
}

TEST_F(Jacobian, MissingDataZeroStepRestoredModelAndLastRun) {
  std::vector<double> x = soundings({{{1, 3, 5}}});  // x_4 = 1.4
  mod_.StdPar[4] = 0.0005;                           // held fixed: the last free parameter is 4
  std::vector<double> before = x;
  calls.clear();
  fd(x, recording, 0, 0, true);
  EXPECT_EQ(std::memcmp(x.data(), before.data(), x.size() * sizeof(double)), 0);
  for (int c = 1; c <= 4; ++c) {
    EXPECT_FALSE(stored(2, c)) << c;  // missing d0
    EXPECT_FALSE(stored(3, c)) << c;  // zero d0
  }
  EXPECT_FALSE(stored(4, 4));  // missing d-
  EXPECT_TRUE(stored(5, 4));
  EXPECT_NEAR(at(1, 1), 2.0, 1e-12);
  // Reference, then two responses per perturbed parameter; the last-run flag
  // only on parameter 4, the last one perturbed.
  ASSERT_EQ(calls.size(), 1u + 2 * 4);
  EXPECT_EQ(calls[0].k, -1);
  EXPECT_EQ(calls[0].init, 1);
  for (std::size_t c = 1; c < calls.size(); ++c) {
    EXPECT_EQ(calls[c].init, 0);
    EXPECT_EQ(calls[c].last, calls[c].k == 4) << c;
  }

  // Parameter 0, free: a finite entry from the step 0.02 (linear data and
  // model: (0.02)^2 / 0.02).
  mod_.StdPar[4] = -1.0;
  x[4] = 0.0;
  fd(x, toy::square, 1, 1, false);
  EXPECT_NEAR(at(5, 5), 0.02, 1e-15);
}

TEST_F(Jacobian, WrongSpacesEndTheRunBeforeAnyRegion) {
  std::vector<double> x = soundings({{{1, 2, 2}}});
  EXPECT_EQ(fatal_message([&] { fd(x, toy::square, 0, 1); }), "Error in subroutine MakeG");
  EXPECT_NE(log_text().find("Wrong setting of LogD or LogM"), std::string::npos);
  // Nothing to perturb: no stop.
  mod_.StdPar.assign(mod_.StdPar.size(), 0.0005);
  EXPECT_EQ(fatal_message([&] { fd(x, toy::square, 0, 1); }), "");
}

TEST_F(Jacobian, TimingLineAndResponseCount) {
  std::vector<double> x = soundings({{{1, 3, 2}}, {{1, 3, 0}}});
  const double before = RunTimes.ForwardDeriv;
  fd(x, toy::square, 0, 0, true);
  EXPECT_GE(RunTimes.ForwardDeriv, before);
  const std::string log = log_text();
  EXPECT_NE(log.find(" - computation time: "), std::string::npos);
  EXPECT_NE(log.find(" responses/s"), std::string::npos);
}

// The same G, bit for bit, for every thread count and number of model ranges.
TEST_F(Jacobian, SameMatrixForEveryThreadCountAndRange) {
  std::vector<std::array<int, 3>> models;
  for (int m = 0; m < 120; ++m) models.push_back({1, 2 + m % 4, m % 7});  // some without data
  std::vector<double> x = soundings(models);
  mod_.StdPar[5] = 0.0;     // perturbed, counted in the ranges
  mod_.StdPar[9] = 0.0009;  // fixed
  struct TCASE {
    int threads, devices;
    bool nested;
  };
  const int all = kOpenMPOneThreadUnderTSan ? 1 : std::min(omp_get_num_procs(), 8);
  std::vector<TCASE> cases = {{1, 0, false}, {4, 0, false}, {all, 0, false},
                              {4, 2, true},  {4, 3, true},  {all, 3, false}};
  MSMAT::TSPARSEMATCONTAINER want;
  for (const TCASE& c : cases) {
    test_support::set_threads(c.threads, c.nested, c.threads);
    omp_set_num_threads(kOpenMPOneThreadUnderTSan ? 1 : c.threads);
    OrgConValues::NXeonPhis = c.devices;
    {
      fd(x, toy::smooth, 0, 0);
      if (c.threads == 1) {
        MSMAT::SMATCREATECOPY(MMAKEG::G, want);
        continue;
      }
      ASSERT_EQ(MMAKEG::G.nnz, want.nnz) << c.threads << " " << c.devices;
      for (std::int64_t k = 0; k < want.nnz; ++k) {
        ASSERT_EQ(MMAKEG::G.ColIdx[k], want.ColIdx[k]);
        ASSERT_EQ(std::memcmp(&MMAKEG::G.Values[k], &want.Values[k], sizeof(double)), 0)
            << k << " threads " << c.threads << " ranges " << c.devices;
      }
      for (int r = 0; r <= want.nRows; ++r) ASSERT_EQ(MMAKEG::G.RowIdx[r], want.RowIdx[r]);
    }
  }
}

TEST(CopyToGlobalArrays, EightThreadsThousandBlocksNoOverlap) {
  const int threads = kOpenMPOneThreadUnderTSan ? 1 : 8;
  const int blocks = 1000, per = 7;
  std::vector<double> val(static_cast<std::size_t>(blocks * per));
  std::vector<int> row(val.size()), col(val.size());
  std::int64_t P = 0;
#pragma omp parallel for num_threads(threads) schedule(dynamic)
  for (int b = 0; b < blocks; ++b) {
    std::vector<double> pv(per, b);
    std::vector<int> pr(per, b), pc(per);
    for (int k = 0; k < per; ++k) pc[static_cast<std::size_t>(k)] = k;
    MMAKEG::COPYTOGLOBALARRAYS(val, row, col, pv, pr, pc, per, P);
  }
  EXPECT_EQ(P, blocks * per);
  // Every block lies in one contiguous run, once.
  std::vector<int> seen_blocks(blocks, 0);
  for (int s = 0; s < blocks; ++s) {
    const int b = row[static_cast<std::size_t>(s * per)];
    ++seen_blocks[static_cast<std::size_t>(b)];
    for (int k = 0; k < per; ++k) {
      EXPECT_EQ(row[static_cast<std::size_t>(s * per + k)], b);
      EXPECT_EQ(col[static_cast<std::size_t>(s * per + k)], k);
      EXPECT_EQ(val[static_cast<std::size_t>(s * per + k)], b);
    }
  }
  EXPECT_EQ(std::count(seen_blocks.begin(), seen_blocks.end(), 1), blocks);
}

TEST(CopyToGlobalArrays, ShortArraysAreReportedAndGrow) {
  std::vector<double> val(3, -1.0);
  std::vector<int> row(3), col(3);
  std::int64_t P = 2;
  const std::vector<double> pv = {1, 2, 3};
  const std::vector<int> pr = {4, 5, 6}, pc = {7, 8, 9};
  testing::internal::CaptureStdout();
  MMAKEG::COPYTOGLOBALARRAYS(val, row, col, pv, pr, pc, 3, P);
  units::flush(units::kConsole);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Len1 exceeded           0           3\n");
  EXPECT_EQ(P, 5);
  ASSERT_GE(val.size(), 5u);
  EXPECT_EQ(val[4], 3.0);
  EXPECT_EQ(col[2], 7);
  // A private block shorter than its count: only its own entries go over.
  testing::internal::CaptureStdout();
  MMAKEG::COPYTOGLOBALARRAYS(val, row, col, pv, pr, pc, 4, P);
  units::flush(units::kConsole);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Len1 exceeded           0           6\n Len2 exceeded           0           3\n");
  EXPECT_EQ(P, 8);
  // n = 0 copies nothing.
  MMAKEG::COPYTOGLOBALARRAYS(val, row, col, pv, pr, pc, 0, P);
  EXPECT_EQ(P, 8);
}

}  // namespace
