// Transient time kernels: the central and in-loop transients of a half-space
// through the cosine/sine transform, the field cache, the rotated dipole, and
// the conversion of computed values into the data transforms.
#include "forward/tem/time_kernels.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "forward/fem/source_fields.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/tem/convert_real_data.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "model/mdata.hpp"
#include "numerics/physical_constants.hpp"
#include "source_records.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
constexpr double kSigma = 0.01;  // S/m
constexpr double kA = 50.0;      // loop radius, m

struct Records {
  TKERNELSTATE& S = KernelState();
  TSOURCESTATE& F = SourceState();
  explicit Records(int rx = kernel::kHz) {
    S.NLay = 1;
    S.Sigma[1] = kSigma;
    S.Epsi[1] = 1.0;
    S.MyR[1] = 1.0;
    S.TxX = S.TxY = S.TxZ = S.RxX = S.RxY = S.RxZ = 0.0;
    S.RxType = rx;
    S.LoopRadius = kA;
    S.LoopSideX = S.LoopSideY = 0.0;
    S.PrimaryFieldFactor = 1.0;
    S.TxWires.clear();
    S.NewModel = S.NewTx = S.NewRx = 1;
    tem_records::reset_source(F, 0);
  }
};

using KernelFn = void (*)(TKERNELSTATE&, TSOURCESTATE&, cd&, double, int, int, bool&);

// Transient of a kernel on the 14-per-decade grid covering [1e-5, 1e-2] s.
std::vector<std::pair<double, double>> transient(Records& rc, KernelFn kernel, int waveCode, int mode) {
  rc.S.Transforms.TxWaveCode = waveCode;
  rc.S.Transforms.InstrumentFilters = TINSTRUMENTFILTERS{};
  double eps = 1e-6;
  int err = 0;
  TRANSCS(
      rc.S.Transforms, 1e-5, 1e-2,
      [&](cd& v, double f, int i, int m, bool& g) { kernel(rc.S, rc.F, v, f, i, m, g); }, eps, mode, 14, true,
      false, err);
  const TCOSSINSTATE& C = rc.S.Transforms.CosSin;
  std::vector<std::pair<double, double>> out;
  for (int k = 0; k < C.TransientN; ++k) out.emplace_back(C.TransientTimes[k], C.TransientValues[k]);
  return out;
}

// Step-off Hz and its time derivative at the centre of a loop of radius a on a
// half-space (unit current; Ward & Hohmann 1988, eqs. 4.97, 4.98).
double hz_off(double t) {
  const double th = std::sqrt(phys::kMu0 * kSigma / (4.0 * t)), x = th * kA;
  return 1.0 / (2.0 * kA) *
         (3.0 / (std::sqrt(phys::kPi) * x) * std::exp(-x * x) + (1.0 - 1.5 / (x * x)) * std::erf(x));
}
double dhz_off(double t) {
  const double th = std::sqrt(phys::kMu0 * kSigma / (4.0 * t)), x = th * kA;
  return -1.0 / (phys::kMu0 * kSigma * kA * kA * kA) *
         (3.0 * std::erf(x) - 2.0 / std::sqrt(phys::kPi) * x * (3.0 + 2.0 * x * x) * std::exp(-x * x));
}

TEST(TimeKernels, CentralAndInLoopTransientsOfAHalfSpace) {
  const double t[4] = {1e-5, 1e-4, 1e-3, 1e-2};
  const double h[4] = {1.520720e-3, 6.404911e-5, 2.087361e-6, 6.620830e-8};
  const double d[4] = {-1.818985e2, -9.393923e-1, -3.124022e-3, -9.929017e-6};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(hz_off(t[j]), h[j], 1e-6 * h[j]);
    EXPECT_NEAR(dhz_off(t[j]), d[j], -1e-6 * d[j]);
  }
  Records rc;
  double worst_step = 0.0, worst_impulse = 0.0;
  for (auto [tk, v] : transient(rc, TKCLOOP, kTxWaveStep, 0))
    if (tk >= 1e-5 && tk <= 1e-2) worst_step = std::max(worst_step, std::abs(v / -hz_off(tk) - 1.0));
  for (auto [tk, v] : transient(rc, TKCLOOP, kTxWaveImpulse, 1))
    if (tk >= 1e-5 && tk <= 1e-2) worst_impulse = std::max(worst_impulse, std::abs(v / -dhz_off(tk) - 1.0));
  EXPECT_LT(worst_step, 1e-3);
  EXPECT_LT(worst_impulse, 1e-2);

  // The in-loop average equals the central field once the decay has spread
  // beyond the loop.
  const auto central = transient(rc, TKCLOOP, kTxWaveStep, 0);
  Records in;
  const auto inloop = transient(in, TKINLOOP, kTxWaveStep, 0);
  ASSERT_EQ(central.size(), inloop.size());
  const auto& last = central.back();
  EXPECT_NEAR(inloop.back().second / last.second, 1.0, 1e-2) << last.first;
}

// Step-off Hz of the vertical dipole on the surface of the half-space at offset r
// (Ward & Hohmann 1988, eq. 4.69a; unit moment, this frame).
double vmd_off(double t, double r) {
  const double x = std::sqrt(phys::kMu0 * kSigma / (4.0 * t)) * r;
  return 1.0 / (4.0 * phys::kPi * r * r * r) *
         ((4.5 / (x * x) - 1.0) * std::erf(x) -
          (9.0 / x + 4.0 * x) * std::exp(-x * x) / std::sqrt(phys::kPi));
}
// The surface dipole's step through the grid read: within 1e-3 of the closed
// form where the transient's frequencies keep r/delta below about 3 (at 555 m
// from 0.5 ms on; earlier times at such offsets are limited by the transform).
TEST(TimeKernels, SurfaceDipoleTransientThroughTheGridRead) {
  for (auto [r, t0] : {std::pair{55.0, 1e-4}, std::pair{555.0, 5e-4}}) {
    Records rc;
    rc.S.RxX = r;
    double worst = 0.0;
    for (auto [tk, v] : transient(rc, TKVMD, kTxWaveStep, 0))
      if (tk >= t0 && tk <= 1e-2) worst = std::max(worst, std::abs(v / -vmd_off(tk, r) - 1.0));
    EXPECT_LT(worst, 1e-3) << "r = " << r;
  }
}

TEST(TimeKernels, FieldCacheServesTheComponentsOfOneSourceOnly) {
  auto setup = [](Records& rc, bool active) {
    rc.F.SType = 7;
    rc.S.LoopSideX = rc.S.LoopSideY = 40.0;
    rc.S.RxX = 30.0;
    rc.S.RxY = 10.0;
    rc.F.TEMRespCache.clear();
    rc.F.TEMRespCache.Active = active;
  };
  const int idx[3] = {-20, 0, 35};
  auto freq = [](int i) { return std::pow(10.0, -i / 10.0); };
  // Cache on and off: the same kernels, components 1, 2, 3 at each index.
  cd on[3][3], off[3][3];
  for (bool active : {true, false}) {
    Records rc(kernel::kHx);
    setup(rc, active);
    bool geom = true;
    for (int k = 0; k < 3; ++k)
      for (int c = 1; c <= 3; ++c) {
        rc.S.RxType = c;
        TKSQLOOP_REN(rc.S, rc.F, (active ? on : off)[k][c - 1], freq(idx[k]), idx[k], 0, geom);
        EXPECT_EQ(rc.S.RxType, c);
      }
  }
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(std::abs(on[k][c] - off[k][c]), 1e-12 * std::abs(off[k][c])) << k << " " << c;

  Records rc(kernel::kHx);
  setup(rc, true);
  bool geom = true;
  cd x, y, other;
  TKSQLOOP_REN(rc.S, rc.F, x, freq(0), 0, 0, geom);
  // Component 2 after 1 at the same index computes nothing: a changed earth is
  // not seen.
  rc.S.Sigma[1] = 10.0 * kSigma;
  rc.S.RxType = kernel::kHy;
  TKSQLOOP_REN(rc.S, rc.F, y, freq(0), 0, 0, geom);
  EXPECT_EQ(y, off[1][1]);
  rc.S.Sigma[1] = kSigma;
  // Another loop at the same index misses.
  rc.S.RxType = kernel::kHx;
  rc.S.LoopSideX = 60.0;
  geom = true;
  TKSQLOOP_REN(rc.S, rc.F, other, freq(0), 0, 0, geom);
  Records ref(kernel::kHx);
  setup(ref, false);
  ref.S.LoopSideX = 60.0;
  cd expect;
  geom = true;
  TKSQLOOP_REN(ref.S, ref.F, expect, freq(0), 0, 0, geom);
  EXPECT_EQ(other, expect);
  EXPECT_GT(std::abs(other - x), 1e-3 * std::abs(x));
  // A receiver moved by more than 0.01 m misses too; by less it reads the entry.
  Records rm(kernel::kHx);
  setup(rm, true);
  geom = true;
  TKSQLOOP_REN(rm.S, rm.F, x, freq(0), 0, 0, geom);
  rm.S.RxX += 0.005;
  TKSQLOOP_REN(rm.S, rm.F, y, freq(0), 0, 0, geom);
  EXPECT_EQ(y, x);
  rm.S.RxX += 0.05;
  geom = true;
  TKSQLOOP_REN(rm.S, rm.F, y, freq(0), 0, 0, geom);
  EXPECT_NE(y, x);
  // Electric components bypass the cache.
  rm.S.RxType = kernel::kEx;
  geom = true;
  TKSQLOOP_REN(rm.S, rm.F, x, freq(0), 0, 0, geom);
  rm.F.TEMRespCache.Active = false;
  geom = true;
  TKSQLOOP_REN(rm.S, rm.F, y, freq(0), 0, 0, geom);
  EXPECT_EQ(x, y);
}

TEST(TimeKernels, RotatedDipoleEqualsTheAxisDipoles) {
  struct Case {
    std::array<double, 3> m;
    int stype;  // the axis dipole's source type: 3 vertical, 1 along x, 2 along y
  };
  for (const Case& cs : {Case{{0, 0, 1}, 3}, Case{{1, 0, 0}, 1}, Case{{0, 1, 0}, 2}}) {
    for (bool cache : {false, true}) {
      for (int c = 1; c <= 3; ++c) {
        Records rc(c);
        rc.S.TxZ = rc.S.RxZ = -0.5;
        rc.S.RxX = 30.0;
        rc.S.RxY = 40.0;
        rc.F.SType = 31;
        rc.F.TxMoment = cs.m;
        rc.F.TEMRespCache.Active = cache;
        bool geom = true;
        cd v;
        TKRMD(rc.S, rc.F, v, 1e3, 0, 0, geom);
        EXPECT_EQ(rc.S.RxType, c);
        EXPECT_EQ(rc.S.RxX, 30.0);
        Records ax(c == 3 ? kernel::kHz : kernel::kHx);
        ax.S.TxZ = ax.S.RxZ = -0.5;
        ax.S.RxX = 30.0;
        ax.S.RxY = 40.0;
        ax.F.SType = cs.stype;
        cd F1, F2;
        geom = true;
        if (cs.stype == 3) TKFVMD(ax.S, ax.F, 1e3, F1, F2, geom, true);
        else TKFHMD(ax.S, ax.F, 1e3, F1, F2, geom, true);
        const cd expect = c == 2 ? F2 : F1;
        EXPECT_LE(std::abs(v - expect), 1e-9 * std::abs(F1) + 1e-20)
            << cs.stype << " component " << c << " cache " << cache;
      }
    }
  }
}

TEST(TimeKernels, ThreadsGiveTheSerialTransients) {
  // Central loop, in-loop, and the cached rectangular loop over its three
  // components, each thread on its own records.
  auto all = [] {
    std::vector<double> out;
    auto add = [&](const std::vector<std::pair<double, double>>& tr) {
      for (auto [t, v] : tr) out.push_back(v);
    };
    Records c;
    add(transient(c, TKCLOOP, kTxWaveStep, 0));
    Records in;
    add(transient(in, TKINLOOP, kTxWaveImpulse, 1));
    Records sq(kernel::kHx);
    sq.F.SType = 7;
    sq.S.LoopSideX = sq.S.LoopSideY = 40.0;
    sq.S.RxX = 30.0;
    sq.F.TEMRespCache.Active = true;
    for (int rx : {kernel::kHx, kernel::kHy, kernel::kHz}) {
      sq.S.RxType = rx;
      add(transient(sq, TKSQLOOP_REN, kTxWaveStep, 0));
    }
    return out;
  };
  const std::vector<double> serial = all();
  constexpr int kThreads = 6;
  std::vector<std::vector<double>> par(kThreads);
#pragma omp parallel for num_threads(kThreads) schedule(static, 1)
  for (int t = 0; t < kThreads; ++t) par[t] = all();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(par[t], serial) << t;
}

// The conversion into the data transforms, on the closed-form -dHz/dt of the
// central loop (rho = 100 Ohm m): the late-time apparent resistivity approaches
// 100 Ohm m.
TEST(ConvertRealData, TransformsAndRefusals) {
  MDATA::TDAT& D = MDATA::Dat;
  if (D.NDSAlloc < 1) MDATA::ALLOCATETDAT(D);
  D.SetPar(2, 1) = kA;
  std::vector<double> t = {1e-5, 1e-4, 1e-3, 1e-2}, v(4);
  for (int j = 0; j < 4; ++j) v[j] = -dhz_off(t[j]);
  D.SetPar(24, 1) = 4.0;
  MCALCFIELDSTEM::CONVERTREALDATA(t, v, 4, 12, 1);
  const double rho[4] = {143.95, 103.80, 100.375, 100.037};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(v[j], rho[j], 0.005) << t[j];

  D.SetPar(24, 1) = 2.0;
  std::vector<double> one = {1.0};
  MCALCFIELDSTEM::CONVERTREALDATA(t, one, 1, 1, 1);
  EXPECT_EQ(one[0], 1.2566370614359173e-6);
  D.SetPar(24, 1) = 1.0;
  MCALCFIELDSTEM::CONVERTREALDATA(t, one, 1, 1, 1);
  EXPECT_EQ(one[0], 1.2566370614359173e-6);

  D.SetPar(24, 1) = 4.0;
  one = {1.0};
  EXPECT_EQ(test_support::fatal_message([&] { MCALCFIELDSTEM::CONVERTREALDATA(t, one, 1, 1, 1); }),
            "Cannot convert data for selected source type.");
  std::vector<double> bad = {1e-9, 0.0};
  EXPECT_EQ(test_support::fatal_message([&] { MCALCFIELDSTEM::CONVERTREALDATA(t, bad, 2, 13, 1); }),
            "Can not convert negative dbdt to Rhoa. Invert on dbdt instead of Rhoa");
  EXPECT_NE(bad[0], 1e-9);  // converted before the refusal
  MDATA::DEALLOCATETDAT(D);
}

}  // namespace
