// Dispersion curves by the stepped wavenumber search against published values
// of the secular-function models, the set-up refusals, the root refinement and
// the index sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "forward/tem/tem_file_support.hpp"
#include "swd/calcfieldsswd.hpp"
#include "swd/propagator.hpp"

namespace {

using namespace MCALCFIELDSSWD;
using tem_test::fatal;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kStep = 2e-5;  // the default search step (rad/m)

// h = 10 m, Vs 200/400 m/s, ν 1/3 (Vp = 2 Vs), ρ 1800/2000 kg/m³.
const TSWDMODEL kTwoLayers{{200, 400}, {1800, 2000}, {1.0 / 3, 1.0 / 3}, {10}};
// 5 m of water (1500 m/s, 1000 kg/m³) over Vs 400, Vp 800 m/s, ρ 2000 kg/m³;
// the liquid's Poisson's ratio is checked but not used.
const TSWDMODEL kLiquidTop{{1500, 400}, {1000, 2000}, {0.3, 1.0 / 3}, {5}};

struct Curve {
  std::vector<double> resp;
  std::int64_t evaluations = 0;
};

// The curve by the galloping search, checked against the plain stepping: the
// same responses bit for bit.
Curve curve(const TSWDMODEL& m, int method, const std::vector<double>& f, std::vector<double> mode = {},
            Curve* stepped = nullptr) {
  if (mode.empty()) mode.assign(f.size(), 1.0);
  Curve c, p;
  c.resp.assign(f.size(), -1.0);
  p.resp.assign(f.size(), -1.0);
  const TSWDEARTH e = swd_earth(m, method, kStep);
  c.evaluations = dispersion_curve(e, f, mode, c.resp);
  p.evaluations = dispersion_curve(e, f, mode, p.resp, true);
  EXPECT_EQ(c.resp, p.resp);
  if (stepped != nullptr) *stepped = p;
  return c;
}

// |ω/c − ω/c_ref| within the refinement's tolerance (1e-5 rad/m).
void expect_wavenumbers(const std::vector<double>& f, const std::vector<double>& c,
                        const std::vector<double>& ref) {
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double w = kTwoPi * f[i];
    EXPECT_NEAR(w / c[i], w / ref[i], 1e-5) << f[i] << " Hz: " << c[i] << " against " << ref[i];
    // At low frequency 1e-5 rad/m is coarse (8e-4 of 500 m/s at 1 Hz): the
    // refinement's relative tolerance holds the velocity to 1e-4.
    EXPECT_NEAR(c[i], ref[i], 1e-4 * ref[i]) << f[i] << " Hz";
  }
}

TEST(DispersionCurve, TwoLayerFundamentalMode) {
  const std::vector<double> f = {2, 3, 5, 8, 10, 15, 20, 30, 50};
  const std::vector<double> ref = {356.570402, 348.518257, 332.407623, 275.526776, 221.437727,
                                   192.191762, 187.884293, 186.614192, 186.506008};
  Curve stepped;
  const Curve c = curve(kTwoLayers, 0, f, {}, &stepped);
  expect_wavenumbers(f, c.resp, ref);
  // An independent transcription's count at the absolute tolerance (115296),
  // with 4 more refinement steps of the relative one at the low frequencies.
  EXPECT_EQ(stepped.evaluations, 115296 + 4);
  EXPECT_LT(c.evaluations, 115296 / 10);

  // The file order does not matter: the search runs by descending frequency.
  const std::vector<double> g = {15, 2, 50, 8, 3, 30, 10, 20, 5};
  const Curve d = curve(kTwoLayers, 0, g);
  for (std::size_t i = 0; i < f.size(); ++i)
    for (std::size_t j = 0; j < g.size(); ++j)
      if (f[i] == g[j]) { EXPECT_EQ(c.resp[i], d.resp[j]) << f[i]; }
}

// Below about 1 Hz the fundamental comes within one search step of the bound
// ω/VR_high (the half-space's Rayleigh velocity, 373.01 m/s): it is found there,
// between the top layer's influence and the bound. The second mode lies above
// the bound below its cut-off: not found at 5 Hz, and 2 Hz below it is
// answered at once.
TEST(DispersionCurve, RootsNextToTheBoundAndModesBeyondIt) {
  const double vr_high = 0.9325259 * 400;
  const std::vector<double> f = {5, 1, 0.2, 0.1, 10, 5, 2};
  const Curve c = curve(kTwoLayers, 0, f, {1, 1, 1, 1, 2, 2, 2});
  expect_wavenumbers({5, 10}, {c.resp[0], c.resp[4]}, {332.407623, 352.291386});
  for (int i : {1, 2, 3}) {
    EXPECT_GT(c.resp[i], c.resp[i - 1]) << f[i];
    EXPECT_GT(kTwoPi * f[i] / c.resp[i], kTwoPi * f[i] / vr_high - 1e-5) << f[i];
  }
  EXPECT_EQ(c.resp[5], 10.0);
  EXPECT_EQ(c.resp[6], 10.0);
}

// A uniform earth has the Rayleigh velocity of its half-space at every
// frequency, which is the search's bound itself: a Poisson solid (ν 1/4) has
// (V/Vs)² = 2 − 2/√3 exactly. The same for layers identical to the half-space.
TEST(DispersionCurve, UniformEarthsOnTheBound) {
  const double vr = 400 * std::sqrt(2 - 2 / std::sqrt(3.0));  // 367.76 m/s
  const std::vector<double> f = {1, 2, 5, 10, 20, 50, 100};
  const TSWDMODEL half{{400}, {2000}, {0.25}, {}};
  const TSWDMODEL layers{{400, 400, 400}, {2000, 2000, 2000}, {0.25, 0.25, 0.25}, {5, 12}};
  for (const TSWDMODEL& m : {half, layers}) {
    SCOPED_TRACE(m.Vs.size());
    const Curve c = curve(m, 0, f);
    expect_wavenumbers(f, c.resp, std::vector<double>(f.size(), vr));
  }
}

// A mode above one that is not found at the same frequency is not found
// either (the search has reached its bound), not a value of no root.
TEST(DispersionCurve, HigherModesAfterAModeNotFound) {
  const Curve c = curve(kTwoLayers, 0, {5, 5, 5}, {1, 2, 3});
  expect_wavenumbers({5}, {c.resp[0]}, {332.407623});
  EXPECT_EQ(c.resp[1], 10.0);
  EXPECT_EQ(c.resp[2], 10.0);
}

TEST(DispersionCurve, HigherModeAfterTheFundamental) {
  const std::vector<double> f = {10, 10, 20, 20};
  const Curve c = curve(kTwoLayers, 0, f, {1, 2, 2, 1});
  expect_wavenumbers(f, c.resp, {221.437727, 352.291386, 304.360833, 187.884293});
}

TEST(DispersionCurve, LiquidTop) {
  const std::vector<double> f = {5, 20, 80};
  const Curve c = curve(kLiquidTop, 1, f);
  expect_wavenumbers(f, c.resp, {362.013918, 345.769178, 344.063683});
}

TEST(DispersionCurve, SetUpRefusals) {
  const std::string zero = "Poissons ratio equal to zero or smaller. Fatal ERROR in subroutine CalcSWD";
  const std::string ge = "Poissons ratio Greater than or equal to 0.5. Fatal ERROR in subroutine CalcSWD";
  const std::string gt = "Poissons ratio Greater than 0.5. Fatal ERROR in subroutine CalcSWD";
  struct Case {
    double nu1, nu2;
    int method;
    double step;
    std::string message;
  } cases[] = {
      {0.5, 0.3, 0, kStep, ge},
      {0.5, 0.3, 1, kStep, ""},
      {0.5001, 0.3, 1, kStep, gt},
      {0.0, 0.3, 0, kStep, zero},
      {0.0, 0.3, 1, kStep, zero},
      {0.3, 0.0, 1, kStep, zero},
      {0.3, NAN, 0, kStep, zero},
      {0.3, 0.5, 1, kStep, ge},
      {0.3, 0.5, 2, kStep, ge},
      {0.7, 0.3, 2, kStep, ""},
      {0.3, 0.3, 0, 0.0, "SWDSearchStep must be greater than 0. Fatal ERROR in subroutine CalcSWD"},
      {0.3, 0.3, 0, -1e-5, "SWDSearchStep must be greater than 0. Fatal ERROR in subroutine CalcSWD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nu1 << " " << c.nu2 << " method " << c.method);
    const TSWDMODEL m{{300, 400}, {1800, 2000}, {c.nu1, c.nu2}, {10}};
    const tem_test::Fatal r = fatal([&] { swd_earth(m, c.method, c.step); });
    EXPECT_EQ(r.message, c.message);
    if (!c.message.empty()) { EXPECT_EQ(r.level, 1); }
  }
  // A step too small to reach the bound in 1e8 steps.
  std::vector<double> one(1), five{5.0}, mode1{1.0};
  EXPECT_EQ(fatal([&] { dispersion_curve(swd_earth(kTwoLayers, 0, 1e-12), five, mode1, one); }).message,
            "SWDSearchStep  1.000E-12 too small: more than 1e8 wavenumber steps. Fatal ERROR in subroutine "
            "CalcSWD");
  // No data: nothing written.
  std::vector<double> resp(3, -1.0);
  EXPECT_EQ(dispersion_curve(swd_earth(kTwoLayers, 0, kStep), {}, {}, std::span<double>(resp.data(), 0)), 0);
  EXPECT_EQ(resp, std::vector<double>(3, -1.0));
}

TEST(RootRefinement, BracketsAndLimits) {
  int n = 0;
  auto line = [&n](double x) {
    ++n;
    return x - 0.3;
  };
  // fb = 0 on entry: b at once.
  EXPECT_EQ(zbrent(line, -1.0, 0.0, 0.0, 0.7, 1e-5, n), 0.7);
  EXPECT_EQ(n, 0);
  // A bracket no wider than 2·tol1: the end of smaller |f|, no evaluation.
  EXPECT_EQ(zbrent(line, -2e-6, 0.299998, 1e-6, 0.300001, 1e-5, n), 0.300001);
  EXPECT_EQ(zbrent(line, -1e-6, 0.299999, 2e-6, 0.300002, 1e-5, n), 0.299999);
  EXPECT_EQ(n, 0);
  // A simple root comes within tol.
  auto cubic = [&n](double x) {
    ++n;
    return (x - 1.234567) * (1 + x * x);
  };
  const double r = zbrent(cubic, cubic(0.0), 0.0, cubic(3.0), 3.0, 1e-9, n);
  EXPECT_NEAR(r, 1.234567, 1e-9);
  // A tolerance that can never be met and a sign change without a zero: it
  // gives up after 100 evaluations with the last b.
  n = 0;
  double last = 0.0;
  auto counted = [&](double x) {
    last = x;
    return x > 0.3 ? 1.0 : -1.0;
  };
  const double b = zbrent(counted, -1.0, 0.0, 1.0, 1.0, -1.0, n);
  EXPECT_EQ(n, 100);
  EXPECT_EQ(b, last);
}

TEST(IndexSort, OrderAndTies) {
  const double k1[] = {3, 1, 2};
  int i1[3];
  INDEXX(3, k1, i1);
  EXPECT_EQ(std::vector<int>(i1, i1 + 3), (std::vector<int>{2, 3, 1}));
  const double k7[7] = {5, 5, 5, 5, 5, 5, 5};
  int i7[7];
  INDEXX(7, k7, i7);
  EXPECT_EQ(std::vector<int>(i7, i7 + 7), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  int untouched = -4;
  INDEXX(0, k1, &untouched);
  EXPECT_EQ(untouched, -4);
}

}  // namespace

namespace {

// Random 3-10-layer earths (velocities rising with depth on the whole, with
// low-velocity layers, the half-space the fastest), solid and liquid-topped,
// fundamental and first higher modes: the galloping search answers every
// datum as the plain stepping does.
TEST(DispersionCurve, GallopingEqualsSteppingOnRandomEarths) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int roots = 0, missing = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 3 + static_cast<int>(u(rng) * 8);
    const int method = trial % 4 == 3 ? 1 : 0;
    TSWDMODEL m;
    double vs = 120 + 200 * u(rng);
    for (int i = 0; i < n; ++i) {
      m.Vs.push_back(vs);
      m.Rho.push_back(1600 + 600 * u(rng));
      m.Poisson.push_back(0.2 + 0.25 * u(rng));
      if (i + 1 < n) m.H.push_back(1 + 15 * u(rng));
      vs *= u(rng) < 0.2 ? 0.7 + 0.3 * u(rng) : 1.0 + 0.6 * u(rng);
    }
    // The half-space is the fastest layer (the modes are trapped).
    const double fastest = *std::max_element(m.Vs.begin(), m.Vs.end() - 1);
    if (m.Vs.back() <= fastest) m.Vs.back() = 1.15 * fastest;
    if (method == 1) {
      m.Vs[0] = 1500;
      m.Rho[0] = 1000;
    }
    std::vector<double> f, mode;
    for (int j = 0; j < 4; ++j) {
      f.push_back(2 * std::pow(40.0, u(rng)));
      mode.push_back(1);
    }
    if (trial % 5 == 0) {  // a higher mode beside a fundamental
      f.push_back(f[0]);
      mode.push_back(2);
    }
    SCOPED_TRACE(trial);
    const TSWDEARTH e = swd_earth(m, method, kStep);
    std::vector<double> fast(f.size()), plain(f.size());
    dispersion_curve(e, f, mode, fast);
    dispersion_curve(e, f, mode, plain, true);
    for (std::size_t i = 0; i < f.size(); ++i) {
      const double w = kTwoPi * f[i];
      EXPECT_NEAR(w / fast[i], w / plain[i], 1e-9) << f[i] << " Hz mode " << mode[i];
      roots += plain[i] != 10.0;
      missing += plain[i] == 10.0;
    }
  }
  EXPECT_GT(roots, 500);
  EXPECT_GT(missing, 0);
}

}  // namespace

namespace {

// Earths drawn to meet the hard cases of the galloping search: 3-5 layers of
// Vs 120-700 m/s over a half-space 0-15 % faster than the fastest of them
// (roots close to the bound), with one stiff layer of 800-3500 m/s in every
// third earth (close roots, and a half-space slower than a layer, where the
// fundamental mode leaves the normal-mode range in a band of frequencies),
// 20-40 frequencies from 1 to 100 Hz, and now and then a second mode. The
// galloping search answers every datum as the plain stepping does.
TEST(DispersionCurve, GallopingEqualsSteppingOnHardEarths) {
  std::mt19937 rng(131);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int roots = 0, missing = 0, found_below_a_miss = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const int n = 3 + static_cast<int>(u(rng) * 3);
    TSWDMODEL m;
    for (int i = 0; i < n; ++i) {
      m.Vs.push_back(120 + 580 * u(rng));
      m.Rho.push_back(1600 + 600 * u(rng));
      m.Poisson.push_back(0.2 + 0.25 * u(rng));
      if (i + 1 < n) m.H.push_back(1 + 20 * u(rng));
    }
    const double fastest = *std::max_element(m.Vs.begin(), m.Vs.end() - 1);
    m.Vs.back() = fastest * (1.0 + 0.15 * u(rng));
    if (trial % 3 == 0) m.Vs[static_cast<std::size_t>(u(rng) * (n - 1))] = 800 + 2700 * u(rng);
    std::vector<double> f, mode;
    const int nf = 20 + static_cast<int>(u(rng) * 21);
    for (int j = 0; j < nf; ++j) {
      f.push_back(std::pow(100.0, u(rng)));
      mode.push_back(1);
      if (u(rng) < 0.1) {
        f.push_back(f.back());
        mode.push_back(2);
      }
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const TSWDEARTH e = swd_earth(m, 0, kStep);
    std::vector<double> fast(f.size()), plain(f.size());
    dispersion_curve(e, f, mode, fast);
    dispersion_curve(e, f, mode, plain, true);
    double lowest_miss = 1e9;
    for (std::size_t i = 0; i < f.size(); ++i)
      if (mode[i] == 1 && plain[i] == 10.0) lowest_miss = std::min(lowest_miss, f[i]);
    for (std::size_t i = 0; i < f.size(); ++i) {
      const double w = kTwoPi * f[i];
      EXPECT_NEAR(w / fast[i], w / plain[i], 1e-9) << f[i] << " Hz mode " << mode[i];
      roots += plain[i] != 10.0;
      missing += plain[i] == 10.0;
      found_below_a_miss += mode[i] == 1 && plain[i] != 10.0 && f[i] < lowest_miss;
      if (plain[i] != 10.0) {  // a normal mode: below the half-space's Vs, within the refinement
        EXPECT_GT(w / plain[i], w / m.Vs.back() - 1e-5) << f[i] << " Hz mode " << mode[i];
      }
    }
  }
  EXPECT_GT(roots, 3000);
  EXPECT_GT(missing, 0);
  EXPECT_GT(found_below_a_miss, 0);
}

}  // namespace

namespace {

// Earths where the search once lost or changed data, against their exact
// roots (a scan of the secular function refined by bisection), within the
// refinement's 1e-5 rad/m: two close roots at 51.701 Hz (467.51 and 479.04
// m/s) with and without a higher frequency searched before them; a stiff lid
// over a slower half-space, whose first root lies just below the half-space's
// Vs; and upper layers of a higher Poisson's ratio than an equally fast
// half-space, whose fundamental mode lies above the half-space's Rayleigh
// velocity (278.2 m/s).
TEST(DispersionCurve, ExactRootsOfHardEarths) {
  const TSWDMODEL close{{512, 343.8, 546.3}, {2039, 1956, 1924}, {0.228, 0.429, 0.282}, {14.72, 3.56}};
  const TSWDMODEL lid{{10000, 350, 600}, {1800, 1900, 2100}, {0.3, 0.3, 0.25}, {5, 15}};
  const TSWDMODEL even{{300, 300, 300}, {1800, 1900, 2100}, {0.3, 0.3, 0.25}, {5, 15}};
  const std::vector<double> f5{1, 10, 51.701, 70.63, 78.302},
      c5{500.2031, 451.9065, 467.5147, 450.7928, 437.2298};
  expect_wavenumbers(f5, curve(close, 0, f5).resp, c5);
  std::vector<double> f6 = f5;
  f6.push_back(90.916);
  const Curve c6 = curve(close, 0, f6);
  expect_wavenumbers(f5, std::vector<double>(c6.resp.begin(), c6.resp.end() - 1), c5);
  EXPECT_NEAR(c6.resp[5], 415.02, 0.01);  // rounded to two decimals
  expect_wavenumbers({5}, curve(lid, 0, {5}).resp, {594.8336});
  EXPECT_NEAR(curve(even, 0, {3}).resp[0], 280.53, 0.01);
  EXPECT_NEAR(curve(even, 0, {60}).resp[0], 278.32, 0.01);
}

// A lid faster than the half-space: at 20 Hz the fundamental mode is faster
// than the half-space's Vs (no normal mode), so it and the mode above it are
// not found; at 0.5 Hz it is, though the higher frequency came first.
TEST(DispersionCurve, AModeNotFoundAtOneFrequencyIsSearchedAtTheNext) {
  const TSWDMODEL lid{{600, 300}, {1900, 2000}, {0.3, 0.3}, {10}};
  const Curve c = curve(lid, 0, {20, 20, 0.5, 20}, {1, 2, 1, 2});
  EXPECT_EQ(c.resp[0], 10.0);
  EXPECT_EQ(c.resp[1], 10.0);
  EXPECT_EQ(c.resp[3], 10.0);
  // The propagator determinant changes sign across the root found.
  const swd_test::Earth e{{10, 0}, {600, 300}, {600 * std::sqrt(3.5), 300 * std::sqrt(3.5)}, {1900, 2000}};
  const double w = kTwoPi * 0.5, v = c.resp[2];
  ASSERT_LT(v, 300.0);
  const double dk = 2e-5;
  EXPECT_LT(swd_test::determinant(e, w / v + dk, w, false) * swd_test::determinant(e, w / v - dk, w, false),
            0)
      << v;
}

}  // namespace
