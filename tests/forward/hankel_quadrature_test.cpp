// The quadrature road of the Hankel transforms (large induction numbers) and the
// layered-earth fields it serves, against the independent long-double
// reference of hankel_reference.hpp, itself checked on closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "forward/fem/source_fields.hpp"
#include "forward/kernels/vmd.hpp"
#include "forward/transforms/zero_quadrature.hpp"
#include "hankel_reference.hpp"
#include "kernels_test_util.hpp"

namespace {

using kt::cd;
using kt::kPi;

double rel(cd a, cd b) { return std::abs(a - b) / std::abs(b); }

// Closed forms with a slowly decaying (a/r down to 4e-6) or oscillation-free
// kernel: the reference to 1e-10 (3e-8 where the transform, 1.6e-11, is 5e-14 of
// the integral of the integrand's modulus), the road's quadrature to 1e-7.
TEST(HankelQuadrature, ReferenceAndRoadMeetClosedForms) {
  struct Row {
    int n, power;
    double a, r;
    bool gauss;  // exp(-a lambda^2) instead of exp(-a lambda)
    double exact, bound;
  };
  auto hyp = [](double a, double r) { return std::sqrt(a * a + r * r); };
  const Row rows[] = {
      {0, 1, 0.002, 500.0, false, 0.002 / std::pow(hyp(0.002, 500.0), 3), 3e-8},
      {0, 0, 0.002, 501.187, false, 1.0 / hyp(0.002, 501.187), 1e-10},
      {1, 0, 0.5, 100.0, false, (hyp(0.5, 100.0) - 0.5) / (100.0 * hyp(0.5, 100.0)), 1e-10},
      {1, 1, 0.01, 31.6, false, 31.6 / std::pow(hyp(0.01, 31.6), 3), 1e-10},
      {0, 1, 100.0, 50.0, true, std::exp(-50.0 * 50.0 / 400.0) / 200.0, 1e-10},
      {1, 2, 0.3, 2.0, true, 2.0 * std::exp(-4.0 / 1.2) / (4.0 * 0.09), 1e-10},
  };
  for (const Row& w : rows) {
    auto k = [&](double l) { return w.gauss ? std::exp(-w.a * l * l) : std::exp(-w.a * l); };
    const cd ref = href::transform(
        [&](href::ld l) { return href::cld(std::pow(l, w.power) * k(static_cast<double>(l))); }, w.n, w.r,
        0.0);
    EXPECT_LT(rel(ref, w.exact), w.bound) << w.n << " " << w.a << " " << w.r;
    auto kernel = [&](double l, int) { return cd(k(l)); };
    const hankel::QuadratureResult q = hankel::zero_quadrature(w.n, w.r, kernel, w.power, 0.0, 0.0, 1e-8);
    EXPECT_TRUE(q.converged);
    EXPECT_LT(rel(q.value, w.exact), 1e-7) << w.n << " " << w.a << " " << w.r;
  }
}

// exp(-lambda d) kernels from d/r = 1e-3 (many intervals, extrapolated) to 100
// (the whole transform inside the first interval, where the partial sums stop
// changing and the extrapolation table meets equal entries), both modes and
// two powers of lambda, against their closed forms.
TEST(HankelQuadrature, ExponentialKernelsAtEveryDepthRatio) {
  const double r = 8.0;
  for (int n = 0; n <= 1; ++n)
    for (int p = 1; p <= 2; ++p)
      for (double q : {1e-3, 1e-2, 0.1, 1.0, 7.5, 15.0, 100.0}) {
        const double d = q * r, R = std::hypot(d, r), R3 = R * R * R, R5 = R3 * R * R;
        const double exact = n == 0 ? (p == 1 ? d / R3 : (2.0 * d * d - r * r) / R5)
                                    : (p == 1 ? r / R3 : 3.0 * d * r / R5);
        auto kernel = [&](double l, int) { return cd(std::exp(-l * d)); };
        const hankel::QuadratureResult res = hankel::zero_quadrature(n, r, kernel, p, 0.0, 0.0, 1e-8);
        EXPECT_TRUE(res.converged) << n << " " << p << " " << q;
        EXPECT_LT(rel(res.value, exact), 1e-8) << n << " " << p << " " << q;
      }
}

// A kernel whose sums overflow or turn NaN is reported as not converged
// rather than handed back as a value.
TEST(HankelQuadrature, NoConvergenceIsReported) {
  auto overflow = [](double l, int) { return cd(l > 1.0 ? HUGE_VAL : 1.0); };
  EXPECT_FALSE(hankel::zero_quadrature(0, 8.0, overflow, 0, 0.0, 0.0, 1e-8).converged);
  auto nan = [](double l, int) { return cd(l > 1.0 ? std::nan("") : 1.0); };
  EXPECT_FALSE(hankel::zero_quadrature(1, 8.0, nan, 1, 0.0, 0.0, 1e-8).converged);
}

// The rule: filter alone below twice the skin depth, quadrature alone from four
// skin depths to k0 r = 0.5 and blended up to 1, at any k0 r for a kernel
// checked past the air's wave (airBranch); a spectrum that goes to the time
// domain keeps the filter up to k0 r = 0.01 for such a kernel (the table and
// the read alike), everywhere for the others.
TEST(HankelQuadrature, RoadRule) {
  const double delta = 10.0, k0 = 1e-3;
  const hankel::Road road = hankel::choose_road(1.0, 100.0, delta, k0, false, false);
  const hankel::Road air = hankel::choose_road(1.0, 100.0, delta, k0, false, true);
  const struct {
    double r, weight, air;
  } rows[] = {{1.0, 0.0, 0.0}, {20.0, 0.0, 0.0}, {40.0, 1.0, 1.0}, {500.0, 1.0, 1.0}, {1000.0, 0.0, 1.0}};
  for (const auto& row : rows) {
    EXPECT_EQ(road.quadrature_weight(row.r), row.weight) << row.r;
    EXPECT_EQ(air.quadrature_weight(row.r), row.air) << row.r;
  }
  const double w = road.quadrature_weight(20.0 * std::sqrt(2.0));
  EXPECT_GT(w, 0.4);
  EXPECT_LT(w, 0.6);
  EXPECT_EQ(road.read_weight(5.0), 0.0);
  EXPECT_EQ(road.read_weight(10.0), 1.0);
  EXPECT_EQ(road.table, hankel::choose_table(1.0, 100.0, 10.0));
  const hankel::Road spectrum = hankel::choose_road(1.0, 100.0, delta, k0, true, true);
  for (const auto& row : {std::pair{5.0, 0.0}, {10.0, 0.0}, {20.0, 1.0}, {1e4, 1.0}}) {
    EXPECT_EQ(spectrum.quadrature_weight(row.first), row.second) << row.first;
    EXPECT_EQ(spectrum.read_weight(row.first), row.second) << row.first;
  }
  EXPECT_EQ(spectrum.table, road.table);
  const hankel::Road other = hankel::choose_road(1.0, 100.0, delta, k0, true, false);
  EXPECT_EQ(other.quadrature_weight(500.0), 0.0);
  EXPECT_EQ(other.read_weight(500.0), 0.0);
}

// The air's branch point on the path: Sommerfeld's identity
//     int_0^inf exp(-u0 z) / u0 lambda J0(lambda r) dlambda = exp(-i k0 R) / R,
// u0 = sqrt(lambda^2 - k0^2) (Im u0 >= 0 below k0), R^2 = r^2 + z^2, with k0
// inside an interval, just below and just above a zero of J0 (where the rule
// once saw a 1/sqrt just outside its interval: 1e-4 of the primary's field).
TEST(HankelQuadrature, BranchPointOfTheAir) {
  const double r = 50.0, z = 2.0, R = std::hypot(r, z);
  const double j01 = hankel::bessel_zero(0, 1) / r, j02 = hankel::bessel_zero(0, 2) / r;
  for (double k0 : {1e-4, 0.3 * j01, j01 * (1.0 - 1e-4), j01 * (1.0 + 1e-4), j02 * (1.0 - 1e-5), 0.5}) {
    auto kernel = [&](double l, int) {
      const cd u0 = l > k0 ? cd(std::sqrt(l * l - k0 * k0), 0.0) : cd(0.0, std::sqrt(k0 * k0 - l * l));
      return std::exp(-u0 * z) / u0;
    };
    const hankel::QuadratureResult q = hankel::zero_quadrature(0, r, kernel, 1, 0.0, k0, 1e-10);
    EXPECT_TRUE(q.converged) << k0;
    const cd exact = std::exp(cd(0.0, -k0 * R)) / R;
    EXPECT_LT(rel(q.value, exact), 1e-9) << "k0 " << k0;
  }
}

const std::vector<std::vector<href::Layer>>& earths() {
  static const std::vector<std::vector<href::Layer>> e = {
      {{0.01, 0.0}},
      {{0.01, 20.0}, {0.1, 40.0}, {0.001, 0.0}},
      {{1.0 / 30, 5.0}, {1.0 / 300, 25.0}, {1.0 / 3, 50.0}, {0.02, 120.0}, {0.002, 0.0}},
  };
  return e;
}

constexpr double kHeight = 1e-3;  // source and receiver over the surface, m

// This thread's kernel state on the earth at f, the dipole at -kHeight and an Hz
// receiver at distance r.
TKERNELSTATE& place_dipole(const href::Earth& E, double f, double r) {
  std::vector<kt::Layer> layers;
  for (const href::Layer& L : E.layers) layers.push_back({L.sigma, L.thick});
  TKERNELSTATE& S = kt::set_earth(layers, f);
  S.RxType = kernel::kHz;
  kt::place(S, 0, 0, -kHeight, 0.6 * r, 0.8 * r, -kHeight);
  return S;
}

// The reference's secondary field and the free-space field in the plane of the
// dipole, exp(-i k0 r) (k0^2 r^2 - 1 - i k0 r) / (4 pi r^3).
struct Fields {
  cd secondary, primary;
};
Fields reference(const href::Earth& E, double r) {
  auto f = [&](href::ld l) { return l * l * l * E.rte(l) * std::exp(-2.0L * kHeight * E.u0(l)) / E.u0(l); };
  const cd ik0(0.0, std::sqrt(E.k0sq));
  return {href::transform(f, 0, r, 2.0 / E.skin_depth(), std::sqrt(E.k0sq)) / (4 * kPi),
          std::exp(-ik0 * r) * (-ik0 * ik0 * r * r - 1.0 - ik0 * r) / (4 * kPi * r * r * r)};
}

href::Earth earth_at(const std::vector<href::Layer>& layers, double f) {
  return {layers, 2 * kPi * f, kt::kEps0 * kt::kMu0 * std::pow(2 * kPi * f, 2)};
}

// A vertical magnetic dipole and its receiver 1 mm over a half-space, three and
// five layers, 0.1 Hz to 100 kHz, r = 10 to 1000 m, up to r/delta = 20 (delta of
// the most conductive layer): the secondary field against the reference's,
// relative to the total field (which the secondary cancels ever more at large
// induction numbers). The filter alone erred by up to 7e-3 there.
TEST(HankelQuadrature, DipoleOverLayeredEarthsMatchesReference) {
  for (const auto& layers : earths()) {
    for (double f : {0.1, 1e2, 3e3, 1e4, 1e5}) {
      const href::Earth E = earth_at(layers, f);
      for (double r : {10.0, 100.0, 501.18723362727224, 1000.0}) {
        if (r / E.skin_depth() > 20.0) continue;
        TKERNELSTATE& S = place_dipole(E, f, r);
        int ierr = -9;
        VMDIP1(S, r, r, -1, ierr, false);
        EXPECT_EQ(ierr, 0);
        ASSERT_NEAR(HankelResults().HankelRadius[0], r, 1e-9 * r);
        const Fields ref = reference(E, r);
        EXPECT_LT(
            std::abs(HankelResults().HankelValue[0] - ref.secondary) / std::abs(ref.secondary + ref.primary),
            1e-4)
            << layers.size() << " layers, " << f << " Hz, r " << r << " (r/delta " << r / E.skin_depth()
            << ")";
      }
    }
  }
}

// The total field a dipole sounding reads at distance r (TKFVMD), as a
// frequency sounding or as a sample of a time spectrum.
cd sounding_read(const href::Earth& E, double f, double r, bool spectrum) {
  TKERNELSTATE& S = place_dipole(E, f, r);
  TSOURCESTATE& F = SourceState();
  F.FreqScaleOn = 0;
  F.SType = 3;
  bool newGeom = true;
  cd F1, F2;
  S.Transforms.TimeSpectrum = spectrum;
  TKFVMD(S, F, f, F1, F2, newGeom, true);
  S.Transforms.TimeSpectrum = false;
  return F1;
}

// The field a sounding reads at its own distance, between the grid radii: the
// quadrature serves that distance itself from r/delta = 0.5 on (the eight-point
// read between the radii erred by up to 1.2e-2 at r/delta = 9 on a half-space,
// 1.7e-4 at 2.2 to 2.8). Total field against the reference's, to 1e-5 (2.7e-6 at
// worst; 5e-5 at r/delta 15, where the total is 2 % of the primary, before the
// whole-space field was formed
// at the read distance).
// A thin conductor (4.5 m of 0.28 S/m at 7.5 m), whose conductance rather than
// its skin depth sets where the filter gives way, is held alike.
TEST(HankelQuadrature, SoundingReadBetweenRadiiMatchesReference) {
  const std::vector<href::Layer> thin = {{0.01, 7.5}, {0.28, 4.5}, {0.001, 0.0}};
  for (const auto& layers : {earths()[0], earths()[2], thin}) {
    for (double f : {1e2, 1e3, 1e4, 3e4, 1e5}) {
      const href::Earth E = earth_at(layers, f);
      for (double r : {35.0, 120.0, 450.0}) {
        const double x = r / E.skin_depth();
        if (x > 16.0) continue;
        const cd F1 = sounding_read(E, f, r, false);
        const Fields ref = reference(E, r);
        const cd total = ref.secondary + ref.primary;
        EXPECT_LT(std::abs(F1 - total) / std::abs(total), 1e-5)
            << layers.size() << " layers, " << f << " Hz, r " << r << " (r/delta " << x << ")";
      }
    }
  }
}

// The dipole's total field read at 50 m, 1 mm over three layers, from 30 kHz to
// 10 MHz (k0 r = 0.03 to 10), as a frequency sounding and as a sample of a time
// spectrum, against the reference, relative to the whole-space field (the
// total falls to 1e-3 of it). The read between grid radii of the whole-space
// field's exp(-i k0 r) erred by 6e-5 at 1 MHz and 1.7 at 10 MHz; the filter of
// the time spectra, blind to the air's branch point, by 5e-4 at 100 kHz and
// 1.5e-2 at 316 kHz.
TEST(HankelQuadrature, DipoleAtAnyAirWavenumberMatchesReference) {
  const double r = 50.0;
  for (bool spectrum : {false, true})
    for (double f : {3e4, 1e5, 3.16e5, 1e6, 2.239e6, 1e7}) {
      const href::Earth E = earth_at(earths()[1], f);
      const cd F1 = sounding_read(E, f, r, spectrum);
      const Fields ref = reference(E, r);
      EXPECT_LT(std::abs(F1 - (ref.secondary + ref.primary)) / std::abs(ref.primary), 1e-8)
          << f << " Hz, spectrum " << spectrum;
    }
}

}  // namespace
