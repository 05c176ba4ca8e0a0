// Reflection recursions: half-space coefficients in both modes and with a
// permeable earth, agreement of the two recursions, the outgoing branch in the
// air, a source below thick identical layers (no division by a vanishing
// upward coefficient), the ranged recursion that stops where the deeper
// layers can no longer reach the amplitude layers, the recursion over lanes
// against the one-wavenumber form, and its restart for earths that differ in
// one layer against the recursion over those earths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "forward/kernels/reflect.hpp"
#include "forward/kernels/reflect_lanes.hpp"
#include "kernels_test_util.hpp"
#include "support/thirty_layer_earth.hpp"

namespace {

using kt::cd;

struct ReflectTest : ::testing::Test {
  void SetUp() override { KernelState() = TKERNELSTATE{}; }
  void TearDown() override { KernelState() = TKERNELSTATE{}; }
};

cd u_of(double lambda, cd k2) { return std::sqrt(cd(lambda * lambda) - k2); }

TEST_F(ReflectTest, HalfSpaceBothModesAndPermeability) {
  for (double myr : {1.0, 3.0})
    for (double lambda : {1e-4, 0.01, 1.0}) {
      TKERNELSTATE& S = kt::set_earth({{0.1, 0.0, myr, 5.0}}, 1e4);
      const double w = S.Omega, mu0 = kt::kMu0, eps0 = kt::kEps0;
      const cd k0sq(w * w * mu0 * eps0, 0.0);
      const cd k1sq = cd(w * w * mu0 * myr * eps0 * 5.0, -w * mu0 * myr * 0.1);
      const cd u0 = u_of(lambda, k0sq), u1 = u_of(lambda, k1sq);
      cd down[3], up[3], R0;
      REFLECT(lambda, down, up, R0, 1);
      const cd te = (u0 - u1 / myr) / (u0 + u1 / myr);  // TE admittances u / (i w mu)
      EXPECT_NEAR(std::abs(R0 - te), 0.0, 1e-14) << myr << " " << lambda;
      EXPECT_NEAR(std::abs(down[1] - (1.0 + R0)), 0.0, 1e-15);
      EXPECT_EQ(up[1], cd(0.0));
      // The dipole recursion from the air gives the same TE coefficient; TM uses
      // the admittivities.
      cd U[3], RD, RU;
      REFLECT1(lambda, down, up, U, RD, RU, 0, 1);
      EXPECT_NEAR(std::abs(RD - te), 0.0, 1e-14);
      EXPECT_EQ(RU, cd(0.0));
      EXPECT_NEAR(std::abs(down[1] - (1.0 + RD)), 0.0, 1e-15);
      REFLECT1(lambda, down, up, U, RD, RU, 0, 2);
      const cd y0 = u0 / cd(0.0, w * eps0), y1 = u1 / cd(0.1, w * eps0 * 5.0);
      EXPECT_NEAR(std::abs(RD - (y0 - y1) / (y0 + y1)), 0.0, 1e-12 * std::abs(RD));
      // 1 - RD is about 1e-6 here: formed as 1 minus RD it would keep 10 digits.
      EXPECT_NEAR(std::abs(RU - 2.0 * y1 / (y0 + y1)), 0.0, 1e-14 * std::abs(RU));
      // Source in the earth: looking up at the air; the upgoing unit wave leaves
      // the surface as 1 + RUp.
      REFLECT1(lambda, down, up, U, RD, RU, 1, 1);
      EXPECT_EQ(RD, cd(0.0));
      EXPECT_NEAR(std::abs(RU + te), 0.0, 1e-14);
      EXPECT_EQ(down[0], cd(0.0));
      EXPECT_NEAR(std::abs(up[0] - (1.0 + RU)), 0.0, 1e-15);
      S.NewModel = -1;
    }
}

TEST_F(ReflectTest, LayeredRecursionsAgreeAndAirTakesTheOutgoingBranch) {
  const std::vector<kt::Layer> earth = {{0.5, 3.0, 2.0}, {0.01, 40.0}, {1.0, 7.0, 1.0, 10.0}, {0.002, 0.0}};
  TKERNELSTATE& S = kt::set_earth(earth, 1e5);
  const double k0 = S.Omega * std::sqrt(kt::kMu0 * kt::kEps0);
  for (double lambda : {0.5 * k0, 1e-3, 0.1, 10.0}) {
    cd d1[5], u1[5], R0;
    REFLECT(lambda, d1, u1, R0, 1);
    cd d2[5], u2[5], U[5], RD, RU;
    REFLECT1(lambda, d2, u2, U, RD, RU, 0, 1);
    EXPECT_NEAR(std::abs(R0 - RD), 0.0, 1e-13) << lambda;
    for (int l = 1; l <= 4; ++l) {
      EXPECT_NEAR(std::abs(d1[l] - d2[l]), 0.0, 1e-13 * std::abs(d1[1])) << lambda << " " << l;
      EXPECT_NEAR(std::abs(u1[l] - u2[l]), 0.0, 1e-13 * std::abs(d1[1])) << lambda << " " << l;
    }
    EXPECT_GE(U[0].real(), 0.0);
    if (lambda < k0) {
      EXPECT_EQ(U[0].real(), 0.0);
      EXPECT_GT(U[0].imag(), 0.0);  // outgoing exp(-i |u| z) for exp(+i w t)
    }
    S.NewModel = -1;
  }
}

TEST_F(ReflectTest, SourceBelowThickIdenticalLayers) {
  // At lambda = 20 1/m every layer is at least 100 decay lengths thick, so the upward
  // coefficient at the top of the source layer is exactly 0. The wave leaving the
  // surface upward must still be that of the half-space.
  const kt::Layer hs{0.02, 0.0};
  const double zs = 12.0, lambda = 0.3;
  auto leaving = [&](const std::vector<kt::Layer>& earth, double lam) {
    TKERNELSTATE& S = kt::set_earth(earth, 1e3);
    S.TxZ = zs, S.RxZ = -1.0;
    TRCONFIG();
    CHECKNEW();
    TKERNELCACHES& C = S.cache();
    const int n = S.TxRxLayer[1], j = 0;
    REFLECT1(lam, C.down(1, j), C.up(1, j), C.u(j), C.r0(1, j), C.rup(1, j), n, 1);
    cd s;
    DIFFSOURCELAYER1(C.u(j)[n], j, 1, s);
    return s * C.up(1, j)[0];
  };
  const auto split = kt::split(hs, {5.0, 20.0, 100.0});
  for (double lam : {lambda, 20.0}) {
    const cd a = leaving({hs}, lam), b = leaving(split, lam);
    ASSERT_TRUE(std::isfinite(b.real()) && std::isfinite(b.imag())) << lam;
    EXPECT_NEAR(std::abs(a - b), 0.0, 1e-12 * std::abs(a)) << lam;
  }
  EXPECT_LT(std::abs(KernelState().cache().rup(1, 0)), 1e-20);  // the vanishing coefficient
}

TEST_F(ReflectTest, RangedRecursionMatchesTheFullOneOverThirtyLayers) {
  // From lambda = 0.2 1/m the 304 m of layers decay by more than exp(-40), so the
  // ranged form stops early; its coefficients and amplitudes must still be those
  // of the full recursion to the last bit.
  TKERNELSTATE& S = KernelState();
  bench_earth::set_thirty_layers(S);
  const int N = bench_earth::kNLay;
  for (double f : {1.0, 1e5}) {
    S.Omega = 2.0 * M_PI * f;
    S.NewModel = 1;
    for (int mode : {1, 2})
      for (int n : {0, 15, N})
        for (double lambda : {1e-3, 0.05, 0.2, 1.0, 10.0}) {
          cd d[N + 1], u[N + 1], U[N + 1], RD, RU, dr[N + 1], ur[N + 1], Ur[N + 1], RDr, RUr;
          REFLECT1(S, lambda, d, u, U, RD, RU, n, mode);
          S.NewModel = -1;
          const int lo = std::max(n - 1, 0), hi = std::min(n + 1, N);
          REFLECT1(S, lambda, dr, ur, Ur, RDr, RUr, n, mode, lo, hi);
          EXPECT_EQ(RD, RDr) << f << " " << mode << " " << n << " " << lambda;
          EXPECT_EQ(RU, RUr) << f << " " << mode << " " << n << " " << lambda;
          for (int l = lo; l <= hi; ++l) {
            EXPECT_EQ(d[l], dr[l]) << f << " " << mode << " " << n << " " << lambda << " " << l;
            EXPECT_EQ(u[l], ur[l]) << f << " " << mode << " " << n << " " << lambda << " " << l;
            EXPECT_EQ(U[l], Ur[l]);
          }
        }
  }
}

TEST_F(ReflectTest, LanesEqualTheOneWavenumberRecursionToTheLastBit) {
  // Eight wavenumbers from 1e-4 to 3 1/m at once (runs of every length: the
  // deeper lanes end early, the shallow ones reach the basement), and fewer
  // lanes than the width; every output bit-equal to REFLECT1 and REFLECT one
  // wavenumber at a time, whichever instruction set the lanes run on.
  TKERNELSTATE& S = KernelState();
  bench_earth::set_thirty_layers(S);
  const int N = bench_earth::kNLay, W = kernel::kLanes;
  struct Range {
    int n, lo, hi;
  };
  const Range ranges[] = {{0, 0, 0},    {0, 0, 1},  {0, 0, N}, {15, 15, 15}, {15, 3, 15},
                          {15, 15, 22}, {15, 0, N}, {N, N, N}, {N, 2, N},    {1, 0, 1}};
  for (double f : {1.0, 1e5}) {
    S.Omega = 2.0 * M_PI * f;
    S.NewModel = 1;
    for (int mode : {1, 2})
      for (const Range& r : ranges)
        for (int count : {W, 3}) {
          double lambda[W];
          for (int k = 0; k < count; ++k) lambda[k] = 1e-4 * std::pow(10.0, 4.5 * k / (count - 1));
          std::vector<cd> d(W * (N + 1), cd(7.0)), u(W * (N + 1), cd(7.0)), U(W * (N + 1), cd(7.0));
          cd RD[W], RU[W];
          reflect_lanes::LaneOutput out[W];
          for (int k = 0; k < count; ++k)
            out[k] = {&d[k * (N + 1)], &u[k * (N + 1)], &U[k * (N + 1)], &RD[k], &RU[k]};
          cd d1[N + 1], u1[N + 1], U1[N + 1], RD1, RU1;
          REFLECT1(S, lambda[0], d1, u1, U1, RD1, RU1, r.n, mode, r.lo, r.hi);  // builds the layer table
          S.NewModel = -1;
          ASSERT_TRUE(reflect_lanes::recursion(S, S.Green.ZYHat[mode - 1].data(), lambda, count, out, r.n,
                                               r.lo, r.hi));
          for (int k = 0; k < count; ++k) {
            REFLECT1(S, lambda[k], d1, u1, U1, RD1, RU1, r.n, mode, r.lo, r.hi);
            const std::string at = "f " + std::to_string(f) + " mode " + std::to_string(mode) + " n " +
                                   std::to_string(r.n) + " lanes " + std::to_string(count) + " lane " +
                                   std::to_string(k);
            EXPECT_EQ(RD[k], RD1) << at;
            EXPECT_EQ(RU[k], RU1) << at;
            for (int l = r.lo; l <= r.hi; ++l) {
              EXPECT_EQ(U[k * (N + 1) + l], U1[l]) << at << " layer " << l;
              if (l == r.n) continue;
              EXPECT_EQ(d[k * (N + 1) + l], d1[l]) << at << " layer " << l;
              EXPECT_EQ(u[k * (N + 1) + l], u1[l]) << at << " layer " << l;
            }
          }
        }
    // The TE recursion of a source in the air (REFLECT: amplitudes of layers 1..Bottom).
    for (int bottom : {0, 1, N}) {
      double lambda[W];
      for (int k = 0; k < W; ++k) lambda[k] = 1e-4 * std::pow(10.0, 0.6 * k);
      std::vector<cd> d(W * (N + 1)), u(W * (N + 1)), U(W * (N + 1));
      cd R0[W], RU[W];
      reflect_lanes::LaneOutput out[W];
      for (int k = 0; k < W; ++k)
        out[k] = {&d[k * (N + 1)], &u[k * (N + 1)], &U[k * (N + 1)], &R0[k], &RU[k]};
      cd d1[N + 1], u1[N + 1], R01;
      REFLECT(S, lambda[0], d1, u1, R01, 1, bottom);
      S.NewModel = -1;
      ASSERT_TRUE(reflect_lanes::recursion(S, S.Green.ZYHat[0].data(), lambda, W, out, 0, 1, bottom));
      for (int k = 0; k < W; ++k) {
        REFLECT(S, lambda[k], d1, u1, R01, 1, bottom);
        EXPECT_EQ(R0[k], R01) << f << " bottom " << bottom << " lane " << k;
        for (int l = 1; l <= bottom; ++l) {
          EXPECT_EQ(d[k * (N + 1) + l], d1[l])
              << f << " bottom " << bottom << " lane " << k << " layer " << l;
          EXPECT_EQ(u[k * (N + 1) + l], u1[l])
              << f << " bottom " << bottom << " lane " << k << " layer " << l;
        }
      }
    }
  }
}

TEST_F(ReflectTest, RestartEqualsTheRecursionOverTheVariantEarth) {
  // Variants of the 30-layer earth in one layer's conductivity or thickness,
  // by the finite-difference step and by factors that move the runs' ends
  // (a resistive or a 30 times thicker layer), restarted four at a time from
  // the base's lanes in both modes for amplitude layers down to 0, 1, 7 and the
  // basement: the same values to the bit where amplitudes are formed; without
  // them the surface coefficient may come from the base's composed steps, to
  // rounding (|r_0| <= 1).
  TKERNELSTATE& S = KernelState();
  bench_earth::set_thirty_layers(S);
  const int N = bench_earth::kNLay, W = kernel::kLanes;
  struct Change {
    int layer;
    double sigma, thick;  // factors
  };
  std::vector<Change> changes;
  for (int p : {1, 2, 7, 16, N - 1, N})
    for (const Change& c : {Change{p, 1.02, 1.0}, Change{p, 1e-3, 1.0}, Change{p, 1.0, 1.02},
                            Change{p, 1.0, 30.0}, Change{p, 1e-4, 0.1}})
      if (p < N || c.thick == 1.0 || c.sigma != 1.0) changes.push_back(c);
  const std::size_t nv = changes.size();
  auto apply = [&](const Change& c) {
    S.Sigma[c.layer] *= c.sigma;
    if (c.layer < N) S.Thick[c.layer] *= c.thick;
  };
  const auto sigma0 = S.Sigma;
  const auto thick0 = S.Thick;
  auto restore = [&] {
    S.Sigma = sigma0;
    S.Thick = thick0;
  };
  // Wavenumbers over 4.5 decades (the slowest lane reaches the basement) and
  // over one (every run ends above it, some deeper in a variant).
  for (double f : {1.0, 1e5})
    for (int mode : {1, 2})
      for (int hi : {0, 1, 7, N})
        for (double lambda0 : {1e-4, 0.5}) {
          double lambda[W];
          for (int k = 0; k < W; ++k)
            lambda[k] = lambda0 * std::pow(10.0, (lambda0 < 0.1 ? 4.5 : 1.0) * k / (W - 1));
          cd d1[N + 1], u1[N + 1], U1[N + 1], RD1, RU1;
          auto table = [&] {  // the layer table and k^2 of the state's earth
            S.Omega = 2.0 * M_PI * f;
            S.NewModel = 1;
            REFLECT1(S, lambda[0], d1, u1, U1, RD1, RU1, 0, mode, 1, hi);
            S.NewModel = -1;
          };
          std::vector<reflect_lanes::VariantLayer> layers;
          for (const Change& c : changes) {
            apply(c);
            table();
            layers.push_back(
                {c.layer, S.KSquared[c.layer], S.Green.ZYHat[mode - 1][c.layer], S.Thick[c.layer]});
            restore();
          }
          table();
          std::vector<cd> d(nv * W * (N + 1), cd(7.0)), u(d), U(nv * (N + 1), cd(7.0)), RD(nv * W),
              RU(nv * W);
          std::vector<std::array<reflect_lanes::LaneOutput, kernel::kLanes>> outs(nv);
          std::vector<const reflect_lanes::LaneOutput*> ptrs(nv);
          for (std::size_t v = 0; v < nv; ++v) {
            for (int k = 0; k < W; ++k) {
              const std::size_t a = (v * W + k) * (N + 1);
              outs[v][k] = {&d[a], &u[a], &U[v * (N + 1)], &RD[v * W + k], &RU[v * W + k]};
            }
            ptrs[v] = outs[v].data();
          }
          std::vector<cd> bd(W * (N + 1)), bu(bd), bU(bd);
          cd bRD[W], bRU[W];
          reflect_lanes::LaneOutput bout[W];
          for (int k = 0; k < W; ++k)
            bout[k] = {&bd[k * (N + 1)], &bu[k * (N + 1)], &bU[k * (N + 1)], &bRD[k], &bRU[k]};
          // Rows the base run does not form hold nothing a restart could use.
          TGREENCACHES::LaneWork& L = S.Green.lanes;
          for (auto* a : {&L.ur, &L.ui, &L.yr, &L.yi, &L.er, &L.ei, &L.rdr, &L.rdi})
            for (auto& row : *a) row.fill(std::nan(""));
          reflect_lanes::AirRun run;
          ASSERT_TRUE(
              reflect_lanes::recursion(S, S.Green.ZYHat[mode - 1].data(), lambda, W, bout, 0, 1, hi, &run));
          std::vector<int> ulast(nv);
          reflect_lanes::restart(S, S.Green.ZYHat[mode - 1].data(), run, layers, lambda, W, ptrs.data(), 1,
                                 hi, ulast.data());
          for (std::size_t v = 0; v < nv; ++v) {
            const Change& c = changes[v];
            const std::string at = "f " + std::to_string(f) + " mode " + std::to_string(mode) + " hi " +
                                   std::to_string(hi) + " lambda " + std::to_string(lambda0) + " layer " +
                                   std::to_string(c.layer) + " sigma x" + std::to_string(c.sigma) +
                                   " thick x" + std::to_string(c.thick);
            ASSERT_GE(ulast[v], 0) << at;
            apply(c);
            table();
            std::vector<cd> vd(W * (N + 1), cd(7.0)), vu(vd), vU(W * (N + 1), cd(7.0));
            cd vRD[W], vRU[W];
            reflect_lanes::LaneOutput vout[W];
            for (int k = 0; k < W; ++k)
              vout[k] = {&vd[k * (N + 1)], &vu[k * (N + 1)], &vU[0], &vRD[k], &vRU[k]};
            ASSERT_TRUE(
                reflect_lanes::recursion(S, S.Green.ZYHat[mode - 1].data(), lambda, W, vout, 0, 1, hi))
                << at;
            for (int k = 0; k < W; ++k) {
              if (hi < 1) {
                EXPECT_LT(std::abs(RD[v * W + k] - vRD[k]), 1e-13) << at << " lane " << k;
              } else {
                EXPECT_EQ(RD[v * W + k], vRD[k]) << at << " lane " << k;
              }
              for (int l = 1; l <= hi; ++l) {
                EXPECT_EQ(d[(v * W + k) * (N + 1) + l], vd[k * (N + 1) + l])
                    << at << " lane " << k << " layer " << l;
                EXPECT_EQ(u[(v * W + k) * (N + 1) + l], vu[k * (N + 1) + l])
                    << at << " lane " << k << " layer " << l;
              }
            }
            for (int l = 0; l <= ulast[v]; ++l) EXPECT_EQ(U[v * (N + 1) + l], vU[l]) << at << " layer " << l;
            restore();
          }
        }
}

TEST_F(ReflectTest, LanesDeclineValuesOutsideTheirRange) {
  // A radicand beyond 1e150 (lambda = 1e80): the lanes say so and the kernel's
  // model terms come from the one-wavenumber recursion instead.
  TKERNELSTATE& S = kt::set_earth({{0.01, 20.0}, {0.1, 0.0}}, 1e3);
  cd d1[3], u1[3], U1[3], RD1, RU1;
  REFLECT1(S, 1.0, d1, u1, U1, RD1, RU1, 0, 1);
  S.NewModel = -1;
  const int W = kernel::kLanes;
  double lambda[W] = {1.0, 1e80};
  cd d[2][3], u[2][3], U[2][3], RD[2], RU[2];
  reflect_lanes::LaneOutput out[2] = {{d[0], u[0], U[0], &RD[0], &RU[0]}, {d[1], u[1], U[1], &RD[1], &RU[1]}};
  EXPECT_FALSE(reflect_lanes::recursion(S, S.Green.ZYHat[0].data(), lambda, 2, out, 0, 0, 2));
  lambda[1] = 2.0;
  EXPECT_TRUE(reflect_lanes::recursion(S, S.Green.ZYHat[0].data(), lambda, 2, out, 0, 0, 2));
}

}  // namespace
