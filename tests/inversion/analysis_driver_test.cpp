// The posterior analysis driver: which analyses run for which settings, what
// reaches the output stores and the log, and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "inversion/calcmodelanalysis.hpp"
#include "inversion/minvers_analysis.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/posterior_fixture.hpp"
#include "model/eminv_indexing.hpp"

namespace {

namespace O = OrgConValues;
namespace S = MSAVEOUTPUT;

// The fake Jacobian: G from a template, the call's switches recorded.
struct FakeJacobian {
  int calls = 0;
  int ite = 0;
  // The starting values of ite, two_sided, recompute and high_accuracy are the opposite of what
  // JacobianSwitchesReUseAndAdjoint expects after its first run, so a driver that never reached
  // the fake would fail there.
  bool two_sided = false, recompute = false, high_accuracy = true, adjoint = false;
  int rows = 0, cols = 0;
  std::vector<double> values;  // rows x cols, column-major
} fake;

// Passed to the driver in place of the real Jacobian routine. It checks the requested size against
// the template and loads the template into the global MMAKEG::G, which the driver reads
// afterwards. Recompute and Adjoint arrive by reference and are only read here.
void fake_makeg(MMAKEG::TDENSEJACOBIAN, std::span<const double>, std::span<const double>, std::span<double>,
                std::span<const double>, int, int, int, int, bool TwoSided, int NRows, int NPar,
                bool& Recompute, bool, bool HighAccuracy, int Ite, bool& Adjoint) {
  ++fake.calls;
  fake.ite = Ite;
  fake.two_sided = TwoSided;
  fake.recompute = Recompute;
  fake.high_accuracy = HighAccuracy;
  fake.adjoint = Adjoint;
  // The row count includes the depth rows: 6 data rows and 1 depth row make 7 in the default
  // set-up.
  EXPECT_EQ(NRows, fake.rows);
  EXPECT_EQ(NPar, fake.cols);
  MSMAT::SMATTOSPARSE(MMAKEG::G, fake.values.data(), fake.rows, fake.cols, fake.rows, false, "G");
  units::write_line(MERROR::LogUnit, "");  // the Jacobian ends the "-Derivatives" line
}

// Fixture of two models with three parameters each, so every matrix here is 6 x 6 or has 6
// columns. SetUp leaves the model, B, the variances and the Jacobian template ready, analyse()
// runs the driver, and coupled() and uncoupled() give the covariances to compare with.
struct Driver : Posterior {
  std::vector<double> Fwr, M;
  std::vector<int> blocks;
  int ndata = 0, ndepth = 0;

  void SetUp() override {
    Posterior::SetUp();
    calcmodelanalysis_test::reset_derivative_switches();
    models({{1, 2, 3}, {1, 2, 3}}, 2);
    constraint(1, 0, 0.3);
    constraint(4, 0, 0.4);
    constraint(2, 1, 0.2);
    mod_.NSModel = 1;
    depth_prior(1);
    // Parameters 1, 3 and 5 get a prior deviation here. The references add 1 / Cm only where Cm is
    // positive.
    for (int p : {1, 3, 5}) mod_.StdPar[std::size_t(p - 1)] = 0.5;
    build();
    set_B(reference_B({}));
    couple();
    ndata = 6;
    ndepth = 1;
    work_arrays(ndata + ndepth);
    // The deviations run from 0.06 in row 1 to 0.11 in row 6, so each data row carries its own
    // weight and a swapped row would change the sums.
    for (int i = 1; i <= ndata; ++i) MEMINV::DataTable(i, 3) = 0.05 + 0.01 * i;
    // The variances the driver builds, for the references.
    MEMSTD::MAKEDATACOV(Cd, ndata + ndepth, 0, 0);
    M = mod_.ParPrior;
    MEMSTD::MAKEPARCOV(Cm, M, 6, 0, 3);
    Fwr.assign(std::size_t(ndata + ndepth), 1.0);
    // Pairs of first and last row: 1 to 6 are the data, 7 to 7 the depth row, and 8 to 7 is an
    // empty block.
    blocks = {1, 6, 7, 7, 8, 7};
    fake = FakeJacobian{};
    fake.rows = ndata + ndepth;
    fake.cols = 6;
    // The template has to be copied before the next statements replace G by an empty matrix of the
    // same size.
    fake.values = dense(MMAKEG::G);
    MSMAT::SMATCREATE(MMAKEG::G, ndata + ndepth, 6, "G");  // only the Jacobian fills it
    MSMAT::SMATFINALIZE(MMAKEG::G);
    O::LogModel = O::LogData = O::LogDepth = O::DepthRef = O::ReUseG = 0;
  }
  // The settings, stores, failure switches and bit flags are globals that the driver or a test
  // changes, so they are put back here. Otherwise the next test in the same process would start
  // from them.
  void TearDown() override {
    O::CalcAnalysis = O::OutputCov = O::CoupledAnalysisType = O::ReUseG = 0;
    S::AnaC.reset();
    S::AnaUC.reset();
    S::MCovC = S::MCovUC = S::MRes = S::GLast = S::TDENSESTORE{};
    calcmodelanalysis_test::FailAtGuard = 0;
    S::FailNextMatrixAllocation = false;
    calcmodelanalysis_test::reset_derivative_switches();
    MINVERS::BitAnalysis = false;
    MINVERS::BitRings = 0;
    MSMAT::SMATDESTROY(MINVERS::spNormal);
    Posterior::TearDown();
  }
  // Sets all three settings on every call because the driver writes resolved values back: type -1
  // becomes 0 or 1, and OutputCov 1 becomes 2 with bit analysis. A repeated call would otherwise
  // start from the rewritten values.
  void analyse(int calc, int out, int type, TMAKEGFN makeg = fake_makeg) {
    O::CalcAnalysis = calc;
    O::OutputCov = out;
    O::CoupledAnalysisType = type;
    CALCMODELANALYSIS(Fwr, M, ndata, ndepth, 6, blocks, 3, 3, makeg);
  }

  // References on the Jacobian of the fake.
  std::vector<double> coupled() {
    // The reference is built from the global G, so the template is swapped in for the calculation
    // and the caller's G is swapped back before returning. The driver under test therefore still
    // starts from the G that SetUp left.
    MSMAT::TSPARSEMATCONTAINER keep;
    std::swap(keep, MMAKEG::G);
    MSMAT::SMATTOSPARSE(MMAKEG::G, fake.values.data(), fake.rows, fake.cols, fake.rows, false, "G");
    std::vector<double> C = reference_inverse(reference_N({}), {});
    std::swap(keep, MMAKEG::G);
    return C;
  }
  // Data rows and priors alone (no B, no depth rows): block-diagonal per parameter column set.
  std::vector<double> uncoupled() {
    std::vector<double> N(36, 0.0);
    // Stopping at ndata leaves out the depth row, index 6. The stride 7 in the column-major lookup
    // is the default row count, so this reference holds only for 6 data rows plus 1 depth row.
    for (int r = 0; r < ndata; ++r)
      for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
          N[std::size_t(i + 6 * j)] += fake.values[std::size_t(r + 7 * i)] *
                                       fake.values[std::size_t(r + 7 * j)] / Cd[std::size_t(r)];
    // The 7 here is the diagonal step of a 6 x 6 matrix, i + 6 * i, and not the row count used
    // above; parameter index 2 lands at element 14.
    for (int i = 0; i < 6; ++i)
      if (Cm[std::size_t(i)] > 0) N[std::size_t(7 * i)] += 1.0 / Cm[std::size_t(i)];
    return reference_inverse(N, {});
  }
};

// Turns a variance in logarithmic space into a relative deviation: v = 0.04 gives exp(0.2) - 1,
// about 0.22.
double e1(double v) { return std::exp(std::sqrt(v)) - 1.0; }

// The log text with the 8 columns of every computation time replaced by "T".
std::string mask_times(std::string s) {
  const std::string key = " - computation time: ";
  // The replacement starts behind the key, so p stays valid although the text gets shorter, and
  // the search resumes after the key to avoid finding the same one again.
  for (std::size_t p = s.find(key); p != std::string::npos; p = s.find(key, p + key.size()))
    s.replace(p + key.size(), 8, "T");
  return s;
}

TEST_F(Driver, SettingsDecideTheAnalysesTheirStoresAndTheLog) {
  // Both references are computed once, ahead of the loops. They depend on the model and the
  // template, not on the three settings being varied.
  const std::vector<double> C = coupled(), U = uncoupled();
  const int n = NANALYSISPAR(0);
  for (int calc : {0, 1, 2})
    for (int out : {0, 1})
      for (int type : {-1, 0, 1}) {
        const std::string at = "CalcAnalysis " + std::to_string(calc) + " OutputCov " + std::to_string(out) +
                               " CoupledAnalysisType " + std::to_string(type);
        // Emptied in every round, so that an allocated store proves that this very call wrote it.
        S::AnaC.reset();
        S::AnaUC.reset();
        S::MCovC = S::MCovUC = S::MRes = S::GLast = S::TDENSESTORE{};
        fake.calls = 0;
        const std::size_t log_start = log_text().size();
        analyse(calc, out, type);
        const int ct = type == -1 ? 0 : type;  // two models: the full way
        const bool bits = ct >= 1, done = calc >= 1;
        EXPECT_EQ(O::CoupledAnalysisType, ct) << at;
        // Bit analysis raises a requested output to 2, even with CalcAnalysis 0, while an output
        // of 0 stays 0.
        EXPECT_EQ(O::OutputCov, out > 0 && bits ? 2 : out) << at;
        EXPECT_EQ(fake.calls, done ? 1 : 0) << at;
        // The uncoupled step of CalcAnalysis 2 leaves the bit flags off. With 0 and 1 they still
        // show the resolved type after the call.
        EXPECT_EQ(MINVERS::BitAnalysis, calc == 2 ? false : bits) << at;
        EXPECT_EQ(MINVERS::BitRings, calc == 2 ? 0 : ct) << at;

        std::string expect;
        if (!done) expect += "   -Turned off in .con file\n";
        else
          expect += std::string("   -Derivatives\n") +
                    (bits ? "   -Coupled  (Bit 1)" : "   -Coupled   (Full)") + " - computation time: T s\n" +
                    (type == -1 ? "-> Coupled analysis: full sparse (500 models or fewer)\n"
                                : "-> Coupled analysis: " + std::string(bits ? "bit 1" : "full sparse") +
                                      " (CoupledAnalysisType " + std::to_string(ct) + ")\n");
        // The resolution line is expected whenever output is on, also after "Turned off", when G
        // is the one matrix stored. With bits it follows the notice that no resolution is
        // computed.
        if (out > 0) {
          if (bits) expect += "   -Resolution not computed because of bit analysis\n";
          expect += "   -Resolution       - computation time: T s\n";
        }
        if (calc == 2) expect += "   -Uncoupled (Full) - computation time: T s\n";
        EXPECT_EQ(mask_times(log_text().substr(log_start)), expect) << at;

        ASSERT_TRUE(S::AnaC && S::AnaUC) << at;
        ASSERT_EQ(int(S::AnaC->size()), n);
        if (done) {
          // The full and the bit type are both held to the same full inverse C here. The figure of
          // the first parameter depends on its variance C[0] alone.
          EXPECT_NEAR((*S::AnaC)[0], e1(C[0]), 1e-10) << at;
        } else {
          // 1000 in every element marks an analysis that was not run; the array is still allocated
          // at full length.
          EXPECT_EQ(*S::AnaC, std::vector<double>(std::size_t(n), 1000.0)) << at;
        }
        if (calc == 2) {
          EXPECT_NEAR((*S::AnaUC)[0], e1(U[0]), 1e-10) << at;
        } else {
          EXPECT_EQ(*S::AnaUC, std::vector<double>(std::size_t(n), 1000.0)) << at;
        }

        EXPECT_EQ(S::GLast.Allocated, out > 0) << at;
        // Without an analysis the fake is not called, so the stored matrix is G as it stands.
        // CalcAnalysis 0 comes first in the loops, so that is still the empty G from SetUp.
        if (S::GLast.Allocated) { EXPECT_EQ(S::GLast.Values, done ? fake.values : dense(MMAKEG::G)) << at; }
        EXPECT_EQ(S::MRes.Allocated, out > 0 && done) << at;
        EXPECT_EQ(S::MCovC.Allocated, out > 0 && done) << at;
        // The uncoupled block holds the uncoupled covariance, or is not written.
        EXPECT_EQ(S::MCovUC.Allocated, out > 0 && done && calc == 2) << at;
        if (!S::MCovC.Allocated) continue;
        for (int i = 0; i < 6; ++i)
          for (int j = 0; j < 6; ++j) {
            const std::size_t e = std::size_t(i + 6 * j);
            // Full way: the band of half-width 3 (both models' size); bits: own blocks.
            const bool kept = bits ? i / 3 == j / 3 : std::abs(i - j) <= 3;
            // In the full way element (0,3) is kept and (0,4) is zero. With bits (0,2) is kept,
            // but (2,3) is zero because the indices belong to different models.
            EXPECT_NEAR(S::MCovC.Values[e], kept ? C[e] : 0.0, 1e-10) << at << " " << i << "," << j;
            if (S::MCovUC.Allocated) { EXPECT_NEAR(S::MCovUC.Values[e], U[e], 1e-10) << at; }
            if (bits) { EXPECT_EQ(S::MRes.Values[e], 0.0) << at; }
          }
        if (!bits) {
          // R = C K, K the data and depth-prior part of the normal matrix.
          std::vector<double> N = reference_N({});
          const std::vector<double> B = reference_B({});
          // K is what remains of the whole normal matrix after the constraints B and the parameter
          // priors are taken off. Without this subtraction C times N would just be the identity.
          for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
              N[std::size_t(i + 6 * j)] -= B[std::size_t(i + 6 * j)] +
                                           (i == j && Cm[std::size_t(i)] > 0 ? 1 / Cm[std::size_t(i)] : 0);
          for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
              double s = 0;
              for (int k = 0; k < 6; ++k) s += C[std::size_t(i + 6 * k)] * N[std::size_t(k + 6 * j)];
              EXPECT_NEAR(S::MRes.Values[std::size_t(i + 6 * j)], s, 1e-10) << at;
            }
        }
      }
}

TEST_F(Driver, AllocationFailuresEndTheResolutionLineAndKeepWhatWasStored) {
  // Stores that the step does not reach keep what they held before the call.
  const std::vector<double> old = {42.0};
  int st = 0;
  // One row per failure point: a store is written anew, left empty because its own allocation
  // failed, or, with both flags false, keeps the old content. Point 4 empties MRes, 5 GLast and 7
  // MCovC; points 1 to 3 come before any store is touched, and 0 means no failure.
  struct Case {
    int point;
    bool res, g, covc;  // stored anew by this call
    bool res_empty, g_empty, covc_empty;
  };
  const std::vector<Case> cases = {
      {1, false, false, false, false, false, false}, {2, false, false, false, false, false, false},
      {3, false, false, false, false, false, false}, {4, false, false, false, true, false, false},
      {5, true, false, false, false, true, false},   {6, true, true, false, false, false, false},
      {7, true, true, false, false, false, true},    {0, true, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    // The old content is a single 42 in a 1 x 1 store, so the check Rows > 1 tells a new matrix
    // from a kept one.
    S::SAVEMRES(old, 1, st);
    S::SAVEG(old, 1, 1, st);
    S::SAVEMCOVC(old, 1, st);
    S::MCovUC = S::TDENSESTORE{};
    calcmodelanalysis_test::FailAtGuard = c.point;
    const std::size_t log_start = log_text().size();
    analyse(2, 1, 0);
    const std::string at = "point " + std::to_string(c.point);
    const std::string log = log_text().substr(log_start);
    const std::string line = c.point == 0 ? " - computation time: "
                                          : "   -Resolution       - not enough memory\n";
    EXPECT_NE(log.find(line), std::string::npos) << at << "\n" << log;
    // The order of the tests matters: an emptied store is judged first, then a rewritten one, and
    // whatever is left must still hold the old value.
    auto state = [&](const S::TDENSESTORE& s, bool anew, bool empty) {
      if (empty) return !s.Allocated;
      if (anew) return s.Allocated && s.Rows > 1;
      return s.Allocated && s.Values == old;
    };
    EXPECT_TRUE(state(S::MRes, c.res, c.res_empty)) << at;
    EXPECT_TRUE(state(S::GLast, c.g, c.g_empty)) << at;
    EXPECT_TRUE(state(S::MCovC, c.covc, c.covc_empty)) << at;
    // The uncoupled covariance is stored in every case, in an array of full size.
    EXPECT_TRUE(S::MCovUC.Allocated && S::MCovUC.Rows == 6) << at;
    EXPECT_TRUE(S::AnaUC && (*S::AnaUC)[0] != 1000.0) << at;
    // The failure switch is back at 0 after the call, so the injected failure hits one allocation
    // and the uncoupled step that follows can store its results.
    EXPECT_EQ(calcmodelanalysis_test::FailAtGuard, 0) << at;
  }
}

TEST_F(Driver, TheUncoupledStepLeavesGAndBAsTheyWere) {
  analyse(1, 0, 0);  // G from the fake
  const MSMAT::TSPARSEMATCONTAINER G0 = MMAKEG::G, B0 = MEMSTD::B;
  // With the Jacobian reused, the fake cannot refill G during the second run, which would hide a
  // change made by the uncoupled step.
  O::ReUseG = 1;
  analyse(2, 1, 1);
  for (auto [now, before] : {std::pair{&MMAKEG::G, &G0}, std::pair{&MEMSTD::B, &B0}}) {
    EXPECT_EQ(now->Name, before->Name);
    EXPECT_EQ(now->nRows, before->nRows);
    EXPECT_EQ(now->nnz, before->nnz);
    EXPECT_TRUE(
        std::equal(before->Values.begin(), before->Values.begin() + before->nnz, now->Values.begin()));
    EXPECT_TRUE(
        std::equal(before->ColIdx.begin(), before->ColIdx.begin() + before->nnz, now->ColIdx.begin()));
  }
}

TEST_F(Driver, WithoutDepthRowsOrConstraintsTheUncoupledCovarianceIsTheCoupledOne) {
  ndepth = 0;
  mod_.StdDepth.assign(mod_.StdDepth.size(), -1.0);
  fake.rows = 6;
  std::vector<double> v(36);
  // Drops the depth row by copying from stride 7 to stride 6: row 2 of column 1 moves from element
  // 9 to element 8.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) v[std::size_t(i + 6 * j)] = fake.values[std::size_t(i + 7 * j)];
  fake.values = v;
  blocks = {1, 6, 7, 6, 7, 6};
  MSMAT::SMATCREATE(MEMSTD::B, 6, 6, "B");
  MSMAT::SMATFINALIZE(MEMSTD::B);
  // With no depth rows and an empty B, both steps have the same normal matrix, so the results are
  // compared for exact equality and not within a tolerance.
  analyse(2, 1, 0);
  ASSERT_TRUE(S::AnaC && S::AnaUC);
  EXPECT_EQ(*S::AnaC, *S::AnaUC);
  EXPECT_EQ(S::MCovC.Values, S::MCovUC.Values);
}

TEST_F(Driver, JacobianSwitchesReUseAndAdjoint) {
  analyse(1, 0, 0);
  EXPECT_EQ(fake.ite, 1000);
  EXPECT_TRUE(fake.two_sided);
  EXPECT_TRUE(fake.recompute);  // the high-accuracy switch, as the 13th argument
  EXPECT_FALSE(fake.high_accuracy);
  EXPECT_FALSE(fake.adjoint);

  O::ReUseG = 1;  // G kept, no "-Derivatives"
  fake.calls = 0;
  std::size_t start = log_text().size();
  analyse(1, 0, 0);
  EXPECT_EQ(fake.calls, 0);
  // Both headings, "(Full)" and "(Bit 1)", are padded to 20 characters, so a substring of 20
  // compares the whole heading.
  EXPECT_EQ(log_text().substr(start, 20), "   -Coupled   (Full)");

  O::ReUseG = 0;  // a 2D DC section: the adjoint Jacobian, which writes its own line
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeDC;
  mod_.ID[0].Is2D = true;
  start = log_text().size();
  analyse(1, 0, 0);
  EXPECT_TRUE(fake.adjoint);
  EXPECT_EQ(log_text().substr(start, 1), "\n");  // only the fake's line end

  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeSheetTEM;  // thin sheets: for good
  mod_.ID[0].Is2D = false;
  // The notice comes first in the log even with the analysis turned off, so the switch to single
  // sided is made before CalcAnalysis is considered.
  for (int calc : {0, 1}) {
    start = log_text().size();
    analyse(calc, 0, 0);
    EXPECT_EQ(log_text().substr(start, 76),
              " INFORMATION: deriv for sheet has been set to single sided and low accuracy\n");
  }
  // Back on an ordinary data type the derivatives remain single sided and of low accuracy. This is
  // why SetUp and TearDown reset the derivative switches.
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeTEM;
  analyse(1, 0, 0);
  EXPECT_FALSE(fake.two_sided);
  EXPECT_FALSE(fake.recompute);
}

TEST_F(Driver, FatalTexts) {
  O::ReUseG = 1;
  MSMAT::SMATCREATE(MMAKEG::G, 5, 6, "G");  // not the analysis' rows: no dense copy past its array
  // CalcAnalysis is 0 here: the size of G is checked even when only its output is requested.
  EXPECT_EQ(fatal_message([&] { analyse(0, 1, 0); }),
            "Jacobian G is 5 x 6, the analysis expects 7 x 6. Error in subroutine CalcModelAnalysis");
  mod_.NModels = 0;
  EXPECT_EQ(fatal_message([&] { analyse(1, 0, 0); }),
            "Model type not implemented. Error in subroutine CalcModelAnalysis");
}

// The automatic type: bits from 501 models on.
TEST_F(Driver, AutomaticAnalysisTypeByTheModelCount) {
  for (int count : {500, 501}) {
    // SetUp has already made two models with constraints, so the data and the constraint list are
    // cleared before the large set is built.
    MDATA::Dat = MDATA::TDAT{};
    cons.clear();
    models(std::vector<std::array<int, 3>>(std::size_t(count), {1, 1, 1}), 2);
    for (int m = 1; m < count; ++m) constraint(m, 1, 0.3);
    build();
    set_B(reference_B({}));
    couple();
    work_arrays(count);
    for (int i = 1; i <= count; ++i) MEMINV::DataTable(i, 3) = 0.1;
    O::CalcAnalysis = 1;
    O::OutputCov = 0;
    O::CoupledAnalysisType = -1;
    O::ReUseG = 1;
    std::vector<double> fwr(static_cast<std::size_t>(count), 1.0), m = mod_.ParPrior;
    const std::vector<int> blocks = {1, count};
    const std::size_t start = log_text().size();
    // Called directly because analyse() passes the fixture's 6 parameters and its own row blocks.
    // Reusing G means that no Jacobian routine has to be given.
    CALCMODELANALYSIS(fwr, m, count, 0, count, blocks, 1, 1);
    EXPECT_EQ(O::CoupledAnalysisType, count > 500 ? 1 : 0);
    EXPECT_EQ(MINVERS::BitRings, count > 500 ? 1 : 0);
    EXPECT_EQ(log_text().substr(start, 20), count > 500 ? "   -Coupled  (Bit 1)" : "   -Coupled   (Full)");
    EXPECT_NE(log_text().find(count > 500 ? "\n-> Coupled analysis: bit 1 (more than 500 models)\n"
                                          : "\n-> Coupled analysis: full sparse (500 models or fewer)\n",
                              start),
              std::string::npos);
  }
  EXPECT_EQ(coupled_analysis_line(0, true, true),
            "-> Coupled analysis: full sparse (1000 voxel parameters or fewer)");
  EXPECT_EQ(coupled_analysis_line(2, false, false), "-> Coupled analysis: bit 2 (CoupledAnalysisType 2)");
  // A voxel run counts its parameters, whatever the models: full up to 1000, none above.
  struct Row {
    bool voxel;
    int models, npar, type;
  };
  // The second row shows that 5000 parameters do not matter for layered models, and the last that
  // 600 models do not matter for a voxel run.
  for (const Row& r : {Row{false, 501, 10, 1}, Row{false, 500, 5000, 0}, Row{true, 5, 1000, 0},
                       Row{true, 5, 1001, kNoCoupledAnalysis}, Row{true, 600, 144, 0}})
    EXPECT_EQ(automatic_coupled_analysis(r.voxel, r.models, r.npar), r.type) << r.voxel << " " << r.npar;
}

}  // namespace
