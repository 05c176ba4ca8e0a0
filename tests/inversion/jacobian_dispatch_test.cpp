// The Jacobian dispatcher, the depth-constraint rows, the Broyden update and
// the thin-sheet columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "inversion/jacobian_fixture.hpp"
#include "model/mreadmodels.hpp"

namespace {

// Two type-1 models of three layers (thicknesses 10, 20 and 15, 15) behind 20
// data: a prior on boundary 2 and a lateral constraint of boundary 1 to model 2.
struct DepthJacobian : Jacobian {
  std::vector<double> x;
  void SetUp() override {
    Jacobian::SetUp();
    x = soundings({{{1, 3, 10}}, {{1, 3, 10}}}, 2, 2);
    x = {100, 100, 100, 10, 20, 100, 100, 100, 15, 15};
    mod_.DepthPrior[1] = 30.0;
    mod_.StdDepth[1] = 0.1;
    depth_con(1, 1, 0.2);
    depth_con(3, 1, 0.3);  // the last model's boundary: no partner, no row
  }
};

TEST_F(DepthJacobian, RowsOfThePriorAndTheLateralConstraint) {
  mod_.ID[1].FirstDepthRow = -3;
  MMODEL::Mod->ID[0].FirstLatDepthRow = 0;
  MMAKEG::ADDSDEPTH2G(x, 0, 0, 0);
  MSMAT::SMATFINALIZE(MMAKEG::G);
  EXPECT_EQ(MMAKEG::G.nnz, 4);
  EXPECT_DOUBLE_EQ(at(21, 4), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(at(21, 5), 2.0 / 3.0);
  EXPECT_EQ(at(22, 4), 1.0);
  EXPECT_EQ(at(22, 9), -1.0);
  EXPECT_EQ(mod_.ID[0].FirstDepthRow, 21);
  EXPECT_EQ(mod_.ID[0].FirstLatDepthRow, 22);
  EXPECT_EQ(mod_.ID[1].FirstDepthRow, -3);  // no row: kept

  // Central differences of the logarithms of the pseudo-responses in the
  // logarithms of the thicknesses (both depth spaces, both references).
  mod_.XYZ[1].ZBelowTop = 5.0;
  for (int logdepth : {0, 1})
    for (int ref : {0, 1}) {
      MSMAT::SMATCLEAR(MMAKEG::G);
      MMAKEG::ADDSDEPTH2G(x, 0, logdepth, ref);
      MSMAT::SMATFINALIZE(MMAKEG::G);
      auto resp = [&](std::vector<double> v, int row) {
        std::vector<double> r(22, 0.0);
        MEMSTD::ADDDEPTHCON2RESP(r, v, logdepth, ref);
        return r[static_cast<std::size_t>(row - 1)];
      };
      for (int row : {21, 22})
        for (int c : {4, 5, 9, 10}) {
          const double e = 1e-4;
          std::vector<double> up = x, down = x;
          up[static_cast<std::size_t>(c - 1)] *= std::exp(e);
          down[static_cast<std::size_t>(c - 1)] *= std::exp(-e);
          const double ru = resp(up, row), rd = resp(down, row);
          // Lateral rows of LogDepth 1 are differences (possibly negative).
          const double fd = logdepth == 0 ? (std::log(ru) - std::log(rd)) / (2 * e) : (ru - rd) / (2 * e);
          EXPECT_NEAR(at(row, c), fd, 1e-6 * std::max(1.0, std::fabs(fd)))
              << "row " << row << " column " << c << " LogDepth " << logdepth << " DepthRef " << ref;
        }
    }
}

TEST_F(DepthJacobian, DepthRowsFollowTheFiniteDifferenceAndBroydenPaths) {
  std::vector<double> d(22, 0.0);
  double dense = 1.0;
  bool recompute = true, adjoint = false;
  auto makeg = [&](bool broyden, std::vector<double>& mold) {
    MMAKEG::MAKEG({std::span<double>(&dense, 1), 1, 1}, d, d, x, mold, 0, 1, 0, 0, false, 22, 10, recompute,
                  broyden, false, 1, adjoint);
  };
  // The finite-difference path through CALCFIELDS: no forward method exists
  // in this build, so use the toy by calling the parts in the dispatcher's order.
  MMAKEG::MAKEJACOBIAN({std::span<double>(&dense, 1), 1, 1}, d, x, 0, 1, false, 22, 10, recompute, false, 1,
                       toy::linear);
  MMAKEG::ADDSDEPTH2G(x, 0, 0, 0);
  MSMAT::SMATFINALIZE(MMAKEG::G);
  const std::int64_t fd_nnz = MMAKEG::G.nnz;
  EXPECT_EQ(fd_nnz, 2 * 10 * 5 + 4);
  // Broyden along a step of the first resistivity: the data rows are updated,
  // the depth rows rebuilt once, and G is finalised.
  std::vector<double> mold = x;
  mold[0] = 90.0;
  makeg(true, mold);
  EXPECT_TRUE(MMAKEG::G.IsFinalized);
  EXPECT_EQ(at(21, 4), 1.0 / 3.0);
  EXPECT_EQ(at(22, 9), -1.0);
  EXPECT_EQ(MMAKEG::G.RowIdx[22] - MMAKEG::G.RowIdx[20], 4);
}

TEST_F(Jacobian, DispatcherHandsOverVoxelAndAdjointJobs) {
  std::vector<double> x = soundings({{{1, 2, 2}}});
  std::vector<double> d(2, 1.0), dense(4, 3.0);
  bool recompute = false, adjoint = true;
  static int voxel_calls;
  voxel_calls = 0;
  VoxelHooks.MVOXELMAKEG = [](std::span<double> D, int r, int c, std::span<const double>,
                              std::span<const double>, std::span<double>, std::span<const double>, int, int,
                              int, int, bool two, int nrows, int npar, bool& rec, bool b, bool h, int ite,
                              bool& adj) {
    ++voxel_calls;
    EXPECT_EQ(D.size(), 4u);
    EXPECT_EQ(r * c, 4);
    EXPECT_TRUE(two && b && h && !rec && adj);
    EXPECT_EQ(nrows + npar + ite, 2 + 3 + 7);
    rec = true;
  };
  MVOXELVARIABLES::VoxelMode = true;
  MMAKEG::MAKEG({dense, 2, 2}, d, d, x, x, 0, 0, 0, 0, true, 2, 3, recompute, true, true, 7, adjoint);
  EXPECT_EQ(voxel_calls, 1);
  EXPECT_TRUE(recompute);
  EXPECT_EQ(dense[0], 3.0);
  MVOXELVARIABLES::VoxelMode = false;

  // The adjoint path refuses one-dimensional models.
  EXPECT_EQ(fatal_message([&] {
              MMAKEG::MAKEG({dense, 2, 2}, d, d, x, x, 0, 0, 0, 0, false, 2, 3, recompute, false, false, 1,
                            adjoint);
            }),
            "Error in subroutine MakeG");
  // HEM data of a two-dimensional model: under high accuracy the flag is
  // cleared and the Broyden path runs; without it the adjoint path.
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeHEM;
  mod_.ID[0].Is2D = true;
  MSMAT::SMATFINALIZE(MMAKEG::G);
  EXPECT_EQ(
      fatal_message([&] {
        MMAKEG::MAKEG({dense, 2, 2}, d, d, x, x, 0, 0, 0, 0, false, 2, 3, recompute, true, false, 1, adjoint);
      }),
      "The two-dimensional HEM Jacobian is not available in this run.");
  EXPECT_TRUE(adjoint);
  MMAKEG::MAKEG({dense, 2, 2}, d, d, x, x, 0, 0, 0, 0, false, 2, 3, recompute, true, true, 1, adjoint);
  EXPECT_FALSE(adjoint);
  EXPECT_TRUE(MMAKEG::G.IsFinalized);
}

TEST_F(Jacobian, DispatcherReportsDoubledEntries) {
  // A Broyden step without parameter change keeps G's data rows as stored,
  // a doubled pair included.
  std::vector<double> x = soundings({{{1, 2, 2}}});
  int st = 0;
  MSMAT::SMATADD_REAL(MMAKEG::G, 1.0, 0, 1, st);
  MSMAT::SMATADD_REAL(MMAKEG::G, 2.0, 0, 1, st);
  MSMAT::SMATADD_REAL(MMAKEG::G, 4.0, 1, 2, st);
  MSMAT::SMATFINALIZE(MMAKEG::G);
  std::vector<double> d(2, 1.0);
  double dense = 0.0;
  bool recompute = false, adjoint = false;
  testing::internal::CaptureStdout();
  MMAKEG::MAKEG({std::span<double>(&dense, 1), 1, 1}, d, d, x, x, 0, 0, 0, 0, false, 2, 3, recompute, true,
                false, 2, adjoint);
  units::flush(units::kConsole);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Double entry found!\n");
  EXPECT_EQ(MMAKEG::G.nnz, 3);
}

// ---- Broyden -----------------------------------------------------------------

struct Broyden : Jacobian {
  // Three soundings (type 1, 3 layers: 5 parameters) with 4, 0 and 3 data; G
  // holds smooth toy derivatives, one entry of the first row below 1e-100.
  std::vector<double> mnew, mold, dnew, dold;
  void SetUp() override {
    Jacobian::SetUp();
    mnew = soundings({{{1, 3, 4}}, {{1, 3, 0}}, {{1, 3, 3}}});
    reset();
  }
  void reset() {
    MSMAT::SMATCREATE(MMAKEG::G, 7, 15, "G");
    int st = 0;
    for (int i = 0; i < 7; ++i) {
      const int m = i < 4 ? 0 : 2;
      for (int c = 0; c < 5; ++c)
        MSMAT::SMATADD_REAL(MMAKEG::G, (i == 0 && c == 2) ? 1e-101 : std::sin(1.0 + i + 7.0 * c), i,
                            5 * m + c, st);
    }
    MSMAT::SMATFINALIZE(MMAKEG::G);
    mold = mnew;
    dnew = {1.5, -2.0, 0.0, 3.0, 4.0, 5.0, 6.0};  // a negative and a zero datum
    dold = {1.4, 2.1, 1.0, 3.5, 4.1, 4.9, 6.2};
  }
  // Dense data rows of G (7 x 15).
  std::vector<double> dense_g() {
    std::vector<double> J(7 * 15, 0.0);
    for (int i = 1; i <= 7; ++i)
      for (int c = 1; c <= 15; ++c) J[static_cast<std::size_t>(i - 1 + 7 * (c - 1))] = at(i, c);
    return J;
  }
  void update(int logm, int logd) {
    double dense = 0.0;
    MMAKEG::MAKEBROYDEN({std::span<double>(&dense, 1), 1, 1}, dnew, dold, mnew, mold, logm, logd, 15);
    MSMAT::SMATFINALIZE(MMAKEG::G);
  }
  static double tr(double v, int log) {
    return log == 0 ? std::log(std::max(std::fabs(v), double(1e-20f))) : v;
  }
};

TEST_F(Broyden, ReproducesTheDataChangeAlongTheStep) {
  for (auto [logm, logd] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{0, 0}}) {
    reset();
    for (int c = 0; c < 15; ++c) mold[static_cast<std::size_t>(c)] *= 1.0 + 0.01 * (c % 4);
    const std::vector<double> keep[] = {mnew, mold, dnew, dold};
    update(logm, logd);
    EXPECT_EQ(std::memcmp(mnew.data(), keep[0].data(), 15 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(mold.data(), keep[1].data(), 15 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(dnew.data(), keep[2].data(), 7 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(dold.data(), keep[3].data(), 7 * sizeof(double)), 0);
    const std::vector<double> J = dense_g();
    for (int i = 0; i < 7; ++i) {
      double jd = 0.0;
      for (int c = 0; c < 15; ++c)
        jd += J[static_cast<std::size_t>(i + 7 * c)] *
              (tr(mnew[static_cast<std::size_t>(c)], logm) - tr(mold[static_cast<std::size_t>(c)], logm));
      const double dd = tr(dnew[static_cast<std::size_t>(i)], logd) -
                        tr(dold[static_cast<std::size_t>(i)], logd);
      EXPECT_NEAR(jd, dd, 1e-12 * std::max(1.0, std::fabs(dd))) << "row " << i + 1;
    }
  }
}

TEST_F(Broyden, OneComponentStepSetsItsColumnAndNoStepKeepsTheRows) {
  mold[6] = 0.9 * mnew[6];
  const std::vector<double> J0 = dense_g();
  update(0, 0);
  const std::vector<double> J = dense_g();
  const double dm = std::log(mnew[6]) - std::log(mold[6]);
  for (int i = 0; i < 7; ++i)
    for (int c = 0; c < 15; ++c) {
      const std::size_t e = static_cast<std::size_t>(i + 7 * c);
      if (c == 6) {
        EXPECT_NEAR(
            J[e], (tr(dnew[static_cast<std::size_t>(i)], 0) - tr(dold[static_cast<std::size_t>(i)], 0)) / dm,
            1e-12);
      } else if (std::fabs(J0[e]) > 1e-100) {
        EXPECT_NEAR(J[e], J0[e], 1e-15) << i << " " << c;
      }
    }
  // No step: the data rows stay, bit for bit, tiny entry included.
  reset();
  const std::vector<double> before = dense_g();
  update(0, 0);
  const std::vector<double> after = dense_g();
  EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(double)), 0);
  EXPECT_EQ(at(1, 3), 1e-101);
}

TEST(FindSparseRow, RangesAboveTheSmallBound) {
  // 3 x 4, column-major: a single entry, an empty row (values at 1e-100) and
  // a row with an inner gap.
  const double A[] = {0, 1e-100, 2, 0, -1e-100, 0, 5, 0, 0, 0, 0, 3};
  int r[6];
  FINDSPARSEROW(A, 3, 4, r);
  EXPECT_EQ(std::vector<int>(r, r + 6), (std::vector<int>{3, 3, 0, 0, 1, 4}));
}

// ---- thin sheets --------------------------------------------------------------

namespace sheet_toy {
// d_j = sum over the sheet parameters s of c(j, s) q_s plus the model parameters.
double c(std::size_t j, std::size_t s) {
  return 0.5 + 0.25 * static_cast<double>(j) + 0.125 * static_cast<double>(s);
}
int chain_calls = 0;
void forward(std::span<double> Fwr, std::span<const double> par, int n, int np, int&, bool) {
  for (int j = 0; j < n; ++j) {
    double v = 0.0;
    for (int k = 0; k < np - NSheetPar; ++k) v += par[static_cast<std::size_t>(k)];
    for (int s = 0; s < NSheetPar; ++s)
      v += c(static_cast<std::size_t>(j), static_cast<std::size_t>(s)) *
           SheetParCurrent[static_cast<std::size_t>(s)];
    Fwr[static_cast<std::size_t>(j)] = v;
  }
}
void chains(std::span<const double>) { ++chain_calls; }
}  // namespace sheet_toy

TEST_F(Jacobian, SheetColumnsOfALinearSheetForward) {
  std::vector<double> x = soundings({{{1, 2, 4}}});
  NSheetPar = 8;
  // Large sheet values keep the rounding of the differences small; one is 0
  // (absolute step 0.002, so a looser bound).
  for (int s = 0; s < 8; ++s) x.push_back(s == 3 ? 0.0 : 1000.0 + s);
  const int npar = static_cast<int>(x.size());
  MSMAT::SMATCREATE(MMAKEG::G, 4, npar, "G");
  const std::vector<double> keep = x;
  for (bool two : {false, true}) {
    sheet_toy::chain_calls = 0;
    MMAKEG::SHEETCOLUMNS({}, x, 1, 1, two, npar, true, false, sheet_toy::forward, sheet_toy::chains);
    EXPECT_EQ(sheet_toy::chain_calls, two ? 16 : 8);
    MSMAT::SMATCLEAR(MMAKEG::G);
    MMAKEG::ADDSHEETCOLUMNS(npar);
    MSMAT::SMATFINALIZE(MMAKEG::G);
    EXPECT_EQ(MMAKEG::G.nnz, 4 * 8);
    for (int j = 0; j < 4; ++j)
      for (int s = 0; s < 8; ++s) {
        const double want = sheet_toy::c(static_cast<std::size_t>(j), static_cast<std::size_t>(s));
        EXPECT_NEAR(at(j + 1, npar - 8 + s + 1), want, (s == 3 ? 1e-9 : 1e-12) * want) << j << " " << s;
      }
    EXPECT_EQ(std::memcmp(x.data(), keep.data(), x.size() * sizeof(double)), 0);
  }
  NSheetPar = 0;
  SheetParCurrent.clear();
}

}  // namespace
