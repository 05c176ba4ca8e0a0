// The forward response of a 3D grid: the mapping of parameters to cells and
// back, receiver series to gate data, the packed data and index vectors, the
// copy into the run's data, and the forward entry over two grids.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "support/fatal_message.hpp"
#include "tem3d/grid_fixture.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d/m3dtemsetup.hpp"
#include "tem3d/mcalcfields3dtem.hpp"
#include "tem3d/square_loop_reference.hpp"

namespace {

using M3DTEMVARIABLES::T3DTEMPROBLEM;
using V = std::vector<double>;

// A small grid (8 x 8 x 7 nodes, air above z = 0) with `ntx` loops, two
// receivers each (z and x components) of 4 gates 2e-5 .. 1.5e-4 s, direct
// solver, 15 steps per decade.
void make_grid(T3DTEMPROBLEM& p, int ntx) {
  MPARVELOINC::INITCON();
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DType), std::int32_t(10));
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DNStepsPrDec), std::int32_t(15));
  grid_fixture::blas_threads();
  omp_set_num_threads(1);
  const V x{-300, -100, -40, -10, 10, 40, 100, 300};
  grid_fixture::make_problem(p, x, x, {-400, -120, -40, 0, 20, 80, 300});
  for (int k = 0; k < ntx; ++k)
    grid_fixture::add_transmitter(
        p, {{-25.0 + 5 * k, -25, 0}, {25, -25, 0}, {25, 25, 0}, {-25.0 + 5 * k, 25, 0}},
        {{{0, 0, 0, 3}, {2e-5, 5e-5, 1e-4, 1.5e-4}}, {{20, 5, 0, 1}, {2e-5, 5e-5, 1e-4, 1.5e-4}}}, true);
}

V cells_of(const T3DTEMPROBLEM& p, double ground) {
  V sigma;
  const auto& d = p.MeshDesc;
  for (int k = 0; k + 1 < d.Nz; ++k)
    for (int c = 0; c < (d.Nx - 1) * (d.Ny - 1); ++c)
      sigma.push_back(d.z[std::size_t(k)] >= 0 ? 1e-7 : ground);
  return sigma;
}

// Cells 1..3 from parameters 1, 2 (weights) and an empty row 4.
void three_cell_map(MSMAT::TSPARSEMATCONTAINER& C) {
  MSMAT::SMATCREATE(C, 4, 2, "conversionmat");
  int st = 0;
  MSMAT::SMATADD_REAL(C, 1.0, 0, 0, st);  // 0-based rows and columns
  MSMAT::SMATADD_REAL(C, 0.5, 1, 0, st);
  MSMAT::SMATADD_REAL(C, 0.5, 1, 1, st);
  MSMAT::SMATADD_REAL(C, 2.0, 2, 1, st);
  MSMAT::SMATFINALIZE(C);
}

TEST(Response3D, ParameterMapping) {
  MPARVELOINC::INITCON();
  MSMAT::TSPARSEMATCONTAINER C;
  three_cell_map(C);
  V cells(4);
  M3DTEMSETUP::M3DTEMMAPMODELTOFWR(V{10, 30}, cells, C);
  EXPECT_DOUBLE_EQ(cells[0], 0.1);   // 10 ohm m one to one
  EXPECT_DOUBLE_EQ(cells[1], 0.05);  // 1 / (5 + 15)
  EXPECT_DOUBLE_EQ(cells[2], 1.0 / 60);
  EXPECT_DOUBLE_EQ(cells[3], 1e-7);  // no parameter: the air
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::AirResistivity3D), 1e5);
  M3DTEMSETUP::M3DTEMMAPMODELTOFWR(V{10, 30}, cells, C);
  EXPECT_DOUBLE_EQ(cells[3], 1e-5);
  MPARVELOINC::INITCON();
  V m(2);
  M3DTEMSETUP::M3DTEMMAPDJDMTOMODEL(V{1, 2, 3, 4}, m, C);
  EXPECT_DOUBLE_EQ(m[0], 1 + 0.5 * 2);
  EXPECT_DOUBLE_EQ(m[1], 0.5 * 2 + 2.0 * 3);
}

// On the derivative grid the gate data interpolate the negated samples
// linearly between the sample times tau(1) = t(1)/2, tau(k) = t(k):
// samples linear in tau give -(a + b t_gate) exactly; a receiver number in
// 1..NRx rewrites only that receiver, any other number all of them; a data set
// with a measured system response (Wtype 5) is plain on the derivative grid.
TEST(Response3D, SamplesToGateDataAndReceiverChoice) {
  grid_fixture::ReleaseGrids teardown;
  T3DTEMPROBLEM p;
  make_grid(p, 1);
  auto& tx = p.Tx[0];
  tx.TimesDeriv = {1e-5, 2e-5, 4e-5, 8e-5, 1.6e-4, 3.2e-4};
  const int nt = int(tx.TimesDeriv.size());
  V tau{0.5e-5};
  for (int k = 1; k < nt; ++k) tau.push_back(tx.TimesDeriv[k]);
  V samples(std::size_t(2 * nt));
  for (int k = 0; k < nt; ++k) {
    samples[std::size_t(2 * k)] = 3.0 + 1e4 * tau[std::size_t(k)];
    samples[std::size_t(2 * k + 1)] = -1.0 + 2e4 * tau[std::size_t(k)];
  }
  const V g{2e-5, 5e-5, 1e-4, 1.5e-4};
  // A measured system response is not applied on the derivative grid.
  MDATA::Dat.WaveSet[0].Wtype = 5;
  MDATA::Dat.WaveSet[0].SRID = 1;
  for (int rx : {0, -1, 3}) {
    tx.RxResp[0].assign(4, 0.0);
    tx.RxResp[1].assign(4, 0.0);
    M3DTEMRESP::M3DTEMAPPLYSYSTEMSETUP(p, 1, samples, true, rx);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(tx.RxResp[0][i], -(3.0 + 1e4 * g[i]), 1e-12) << rx;
      EXPECT_NEAR(tx.RxResp[1][i], -(-1.0 + 2e4 * g[i]), 1e-12) << rx;
    }
  }
  tx.RxResp[0].assign(4, 0.0);
  tx.RxResp[1].assign(4, 0.0);
  M3DTEMRESP::M3DTEMAPPLYSYSTEMSETUP(p, 1, samples, true, 2);
  EXPECT_EQ(tx.RxResp[0], V(4, 0.0));
  EXPECT_NEAR(tx.RxResp[1][2], -(-1.0 + 2e4 * g[2]), 1e-12);
  // A data vector of another length than its set's data ends the run.
  tx.RxResp[1].resize(3);
  EXPECT_EQ(test_support::fatal_message([&] { M3DTEMRESP::M3DTEMAPPLYSYSTEMSETUP(p, 1, samples, true, 2); }),
            "3D TEM receiver of data set      2 holds        3 values for        4 data");
  V fwr(8);
  EXPECT_EQ(test_support::fatal_message([&] { M3DTEMRESP::M3DTEMCOPYDATATOTHDATA(p, fwr); }),
            "3D TEM receiver of data set      2 holds        3 values for        4 data");
}

// The index vector maps every packed entry to its datum; one transmitter's
// packing is its section of the whole; no data leave both vectors alone.
TEST(Response3D, PackedDataAndIndices) {
  grid_fixture::ReleaseGrids teardown;
  T3DTEMPROBLEM p;
  make_grid(p, 2);
  double v = 0;
  for (auto& tx : p.Tx)
    for (auto& r : tx.RxResp)
      for (double& x : r) x = ++v;
  V all, second;
  std::vector<int> idx;
  M3DTEMRESP::M3DTEMGETDATAVECTOR(p, all);
  M3DTEMRESP::M3DTEMGETDATAVECTOR(p, second, 2);
  M3DTEMRESP::M3DTEMGETDATAINDEXVECTOR(p, idx);
  ASSERT_EQ(all.size(), 16u);
  ASSERT_EQ(idx.size(), 16u);
  EXPECT_EQ(second, V(all.begin() + 8, all.end()));
  V fwr(16, -1.0);
  M3DTEMRESP::M3DTEMCOPYDATATOTHDATA(p, fwr);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(fwr[std::size_t(idx[i] - 1)], all[i]);
  const double* before = all.data();
  all[0] = 99;
  M3DTEMRESP::M3DTEMGETDATAVECTOR(p, all);  // right length: refilled in place
  EXPECT_EQ(all.data(), before);
  EXPECT_EQ(all[0], 1.0);
  T3DTEMPROBLEM empty;
  V keep{5, 6};
  std::vector<int> keep_idx{7};
  M3DTEMRESP::M3DTEMGETDATAVECTOR(empty, keep);
  M3DTEMRESP::M3DTEMGETDATAINDEXVECTOR(empty, keep_idx);
  EXPECT_EQ(keep, (V{5, 6}));
  EXPECT_EQ(keep_idx, std::vector<int>{7});
}

// Two grids of the forward entry: each writes only its own data sets' slots,
// other data stay; the same model twice gives identical data; a more
// conductive ground gives larger late-time data.
TEST(Response3D, ForwardEntryOverTwoGrids) {
  grid_fixture::ReleaseGrids teardown;
  auto& grids = M3DTEMVARIABLES::Grids3DTEM;
  grids.resize(2);
  make_grid(grids[0], 1);
  make_grid(grids[1], 1);
  const int nc = grids[0].LastCell;
  grids[1].FirstCell = nc + 1;
  grids[1].LastCell = 2 * nc;
  // Parameter 1 the ground of grid 1, parameter 2 that of grid 2; the air cells
  // have no parameter.
  const V ground = cells_of(grids[0], 1.0);
  MSMAT::TSPARSEMATCONTAINER& C = M3DTEMVARIABLES::ConversionMat;
  MSMAT::SMATCREATE(C, 2 * nc, 2, "conversionmat");
  int st = 0;
  for (int c = 0; c < nc; ++c)
    if (ground[std::size_t(c)] == 1.0) {
      MSMAT::SMATADD_REAL(C, 1.0, c, 0, st);
      MSMAT::SMATADD_REAL(C, 1.0, nc + c, 1, st);
    }
  MSMAT::SMATFINALIZE(C);
  const int ndata = MDATA::Dat.NDataT;
  ASSERT_EQ(ndata, 16);
  V fwr(std::size_t(ndata + 2), -5.0);
  MCALCFIELDS3DTEM::CALCFIELDS3DTEM(fwr, V{100, 10});
  EXPECT_EQ(fwr[16], -5.0);
  EXPECT_EQ(fwr[17], -5.0);
  // Same loops: the 10 ohm m grid decays later (larger data at 1.5e-4 s).
  EXPECT_GT(fwr[8 + 3], 2.0 * fwr[3]);
  EXPECT_GT(fwr[3], 0.0);
  const V first = fwr;
  MCALCFIELDS3DTEM::CALCFIELDS3DTEM(fwr, V{100, 10});
  EXPECT_EQ(fwr, first);
  // Grid 1 alone, directly: its slots only.
  V one(std::size_t(ndata), 0.0);
  V s1(cells_of(grids[0], 0.01));
  M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(grids[0], s1);
  M3DTEMRESP::M3DTEMCOPYDATATOTHDATA(grids[0], one);
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(one[std::size_t(i)], first[std::size_t(i)], 1e-12 * std::abs(first[std::size_t(i)]));
  for (int i = 8; i < 16; ++i) EXPECT_EQ(one[std::size_t(i)], 0.0);
}

}  // namespace

// The half-space data of a coarse grid against the closed form: 100 m loop
// (corners on cell centres), 100 ohm m under 1e7 ohm m air, central z-receiver,
// gates 2.5e-5 .. 1e-3 s, 15 steps per decade; 20 m cells over +-60 m and
// 100 m depth, 5 cells growing by 1.6 at the sides and below, 2 air cells of
// 20 m and 5 growing by 1.8 above (17 x 17 x 18 nodes). The tolerances are
// those of this grid: its data lie within 3.3 % of the closed form up to 4e-4 s
// and 13.3 % at 1e-3 s (the coarse padding), asserted as 5 % and 16 % (the
// long steps at the start of a decade taken whole give 8.4 % up to 4e-4 s).
TEST(Response3D, HalfSpaceOnACoarseGrid) {
  grid_fixture::ReleaseGrids teardown;
  MPARVELOINC::INITCON();
  MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::Solver3DType), std::int32_t(10));
  grid_fixture::blas_threads();
  omp_set_num_threads(1);
  const V gates{2.5e-5, 5e-5, 1e-4, 2e-4, 4e-4, 1e-3};
  T3DTEMPROBLEM p;
  grid_fixture::coarse_grid(p);
  V sigma;
  const auto& d = p.MeshDesc;
  const V& z = d.z;
  for (int k = 0; k + 1 < d.Nz; ++k)
    for (int c = 0; c < (d.Nx - 1) * (d.Ny - 1); ++c)
      sigma.push_back(0.5 * (z[std::size_t(k)] + z[std::size_t(k + 1)]) > 0 ? 1e-7 : 0.01);
  grid_fixture::add_transmitter(p, {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}},
                                {{{0, 0, 0, 3}, gates}}, true);
  M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(p, sigma);
  for (std::size_t i = 0; i < gates.size(); ++i)
    EXPECT_NEAR(p.Tx[0].RxResp[0][i] / square_loop::centre_dbdt(gates[i], 50, 0.01), 1.0,
                gates[i] < 5e-4 ? 0.05 : 0.16)
        << gates[i];
}

// The log-uniform resampling of a step-off series: a power law (t^-2.5)
// between uneven samples is kept to rounding, both ends are samples, no two
// neighbours lie further apart than 10^(1/n); across a sign change the
// straight line.
TEST(Response3D, LogUniformSeries) {
  const V t{1e-5, 2e-5, 3e-5, 1e-4, 1.6e-4, 1e-3};
  V y;
  for (double s : t) y.push_back(-3.0 * std::pow(s, -2.5));
  V T, Y;
  M3DTEMRESP::log_uniform_series(t, y, 10, T, Y);
  ASSERT_EQ(T.size(), 21u);
  EXPECT_EQ(T.front(), t.front());
  EXPECT_EQ(T.back(), t.back());
  for (std::size_t k = 0; k < T.size(); ++k) {
    EXPECT_NEAR(Y[k] / (-3.0 * std::pow(T[k], -2.5)), 1.0, 1e-12) << T[k];
    if (k > 0) { EXPECT_LE(T[k] / T[k - 1], std::pow(10.0, 0.1) * (1 + 1e-12)); }
  }
  M3DTEMRESP::log_uniform_series(V{1.0, 10.0}, V{-1.0, 2.0}, 2, T, Y);
  ASSERT_EQ(Y.size(), 3u);
  EXPECT_NEAR(Y[1], -1.0 + 3.0 * (std::sqrt(10.0) - 1.0) / 9.0, 1e-12);
}
