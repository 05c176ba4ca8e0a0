// Transients of a layered earth against an independent road: the dipole's field
// from the long-double quadrature reference of hankel_reference.hpp, taken to the
// time domain by the density-30 transform (itself checked here on closed-form
// spectra), read at the times of the density under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <vector>

#include "forward/fem/source_fields.hpp"
#include "forward/hankel_reference.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels_test_util.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/tem/time_kernels.hpp"
#include "forward/tm_reference.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "numerics/gauss_legendre.hpp"
#include "source_records.hpp"
#include "support/closed_forms.hpp"
#include "support/sanitized.hpp"

namespace {

using cd = std::complex<double>;
using kt::kPi;
using Transient = std::vector<std::pair<double, double>>;  // (t, v)

constexpr double kTwoPi = 2 * kPi;
constexpr double kHeight = 1e-3;  // dipole and receiver over the surface, m
constexpr double kOffset = 50.0;  // m
const std::vector<href::Layer> kLayers = {{0.01, 20.0}, {0.1, 40.0}, {0.001, 0.0}};

// The transform of kernel over tmin .. 10 ms on this thread's records.
template <class Kernel>
Transient transform(TTRANSFORMSTATE& T, int density, int wave, Kernel&& kernel, double tmin = 1e-5) {
  T.TxWaveCode = wave;
  T.InstrumentFilters = TINSTRUMENTFILTERS{};
  double eps = 1e-6;
  int err = -9;
  TRANSCS(
      T, tmin, 1e-2, [&](cd& v, double f, int i, int m, bool& g) { kernel(v, f, i, m, g); }, eps,
      wave == kTxWaveStep ? 0 : 1, density, true, false, err);
  EXPECT_EQ(err, 0);
  const TCOSSINSTATE& C = T.CosSin;
  Transient out;
  for (int k = 0; k < C.TransientN; ++k) out.emplace_back(C.TransientTimes[k], C.TransientValues[k]);
  return out;
}

// v at t by six-point Lagrange interpolation in ln t of ln|v| (a power law
// exactly) where the six share a sign and lie within a factor 3 of each
// other, of v elsewhere (near a zero crossing ln|v| varies too fast).
double read(const Transient& v, double t) {
  std::size_t k = 2;
  while (k + 4 < v.size() && v[k + 1].first < t) ++k;
  bool same = true;
  double lo = HUGE_VAL, hi = 0.0;
  for (std::size_t a = k - 2; a <= k + 3; ++a) {
    same = same && v[a].second * v[k].second > 0.0;
    lo = std::min(lo, std::abs(v[a].second));
    hi = std::max(hi, std::abs(v[a].second));
  }
  same = same && hi < 3.0 * lo;
  double s = 0.0;
  for (std::size_t a = k - 2; a <= k + 3; ++a) {
    double w = 1.0;
    for (std::size_t b = k - 2; b <= k + 3; ++b)
      if (b != a) w *= std::log(t / v[b].first) / std::log(v[a].first / v[b].first);
    s += w * (same ? std::log(std::abs(v[a].second)) : v[a].second);
  }
  return same ? std::copysign(std::exp(s), v[k].second) : s;
}

// The largest distance of `got` from `ref` from `from` to 10 ms, as a share of
// the reference's peak from 10 us to 10 ms.
double worst_of_peak(const Transient& got, const Transient& ref, double from) {
  double worst = 0.0, peak = 0.0;
  for (auto [t, v] : got)
    if (t >= 1e-5 && t <= 1e-2) peak = std::max(peak, std::abs(read(ref, t)));
  for (auto [t, v] : got)
    if (t >= from && t <= 1e-2) worst = std::max(worst, std::abs(v - read(ref, t)) / peak);
  return worst;
}

// The reference's total field of the dipole (secondary and free-space parts) at
// f, with the air's k0^2 = k0sq.
cd total_field(double f, double k0sq) {
  const href::Earth E{kLayers, kTwoPi * f, k0sq};
  auto g = [&](href::ld l) { return l * l * l * E.rte(l) * std::exp(-2.0L * kHeight * E.u0(l)) / E.u0(l); };
  const cd ik0(0.0, std::sqrt(k0sq));
  const double r = kOffset;
  return href::transform(g, 0, r, 2.0 / E.skin_depth(), std::sqrt(k0sq)) / (4 * kPi) +
         std::exp(-ik0 * r) * (-ik0 * ik0 * r * r - 1.0 - ik0 * r) / (4 * kPi * r * r * r);
}

// The reference spectrum at f. Where k0 r passes 1 (f above 1 MHz here) the air's
// waves make the field oscillate as exp(-i k0 r), faster than any sine/cosine
// table samples it, and the sums alias that oscillation into the early times: the
// free-space field alone, whose transient vanishes after r/c, comes out of the
// density-30 transform at 3.2e-2 of the three-layer impulse's peak at 10 us
// (density 20: 6.4e-3; density 14: 4e-4 to 1e-3), and the ground's reflection
// cancels all but about 1% of it above 10 MHz; the reference erred by 3.2e-4 of
// the peak at 10 us from it. The reference road therefore takes the difference
// between the field and its quasi-static form (k0 = 0) off by a Gaussian
// exp(-(f/kTaper)^2): the transient from 10 us on moves by about 2e-6 of the
// peak between kTaper 1 and 3 MHz, so the taper takes nothing from the times
// checked. Below kTaper/100 the difference is kept whole (the taper there moves
// the transient by less than 1e-7 of it).
constexpr double kTaper = 1e6;  // Hz, k0 r = 1.05
// at(k0^2), a reference field at f (Hz), with the air's waves tapered off as above.
template <class At>
cd tapered(double f, At&& at) {
  const cd v = at(kt::kEps0 * kt::kMu0 * std::pow(kTwoPi * f, 2));
  if (!(f > 0.01 * kTaper)) return v;
  const cd quasiStatic = at(0.0);
  return quasiStatic + std::exp(-(f / kTaper) * (f / kTaper)) * (v - quasiStatic);
}
cd reference_field(double f) {
  static std::map<double, cd> cache;  // the step and the impulse share the samples
  if (auto it = cache.find(f); it != cache.end()) return it->second;
  return cache[f] = tapered(f, [f](double k0sq) { return total_field(f, k0sq); });
}

// field(f), a reference spectrum, as the transforms' kernel: each frequency
// formed once (the step and the impulse share the samples).
template <class Field>
auto cached_spectrum(Field field) {
  return [field, cache = std::map<double, cd>()](cd& v, double f, int, int, bool&) mutable {
    const auto it = cache.find(f);
    v = it != cache.end() ? it->second : (cache[f] = field(f));
  };
}

// The three layers with the air's displacement term at f (Hz), as the TM
// reference takes them.
href::TmEarth tm_earth(double f) {
  const double omega = kTwoPi * f;
  return {kLayers, omega, kt::kEps0 * kt::kMu0 * omega * omega, omega * kt::kEps0};
}

// This thread's records: the vertical dipole and its Hz receiver over the three
// layers (no displacement currents in the earth, as in the reference).
TKERNELSTATE& place_dipole() {
  TKERNELSTATE& S = KernelState();
  TSOURCESTATE& F = SourceState();
  S.NLay = static_cast<int>(kLayers.size());
  for (int l = 1; l <= S.NLay; ++l) {
    S.Sigma[l] = kLayers[l - 1].sigma;
    S.Epsi[l] = 0.0;
    S.MyR[l] = 1.0;
    if (l < S.NLay) S.Thick[l] = kLayers[l - 1].thick;
  }
  kt::place(S, 0.0, 0.0, -kHeight, 0.6 * kOffset, 0.8 * kOffset, -kHeight);
  S.RxType = kernel::kHz;
  S.PrimaryFieldFactor = 1.0;
  S.TxWires.clear();
  S.NewModel = S.NewTx = S.NewRx = 1;
  tem_records::reset_source(F, 3);
  return S;
}

// Central loop over a half-space (radius a, tau = mu0 sigma), secondary Hz.
cd loop_secondary(double f, double tau, double a) {
  const cd z = std::sqrt(cd(0.0, kTwoPi * f * tau)) * a;
  if (std::abs(z) >= 1.0) return ((3.0 - (3.0 + 3.0 * z + z * z) * std::exp(-z)) / (z * z) - 0.5) / a;
  cd sum = 0.0;  // 3 - (3 + 3z + z^2) e^-z = -sum_n (-1)^n (n-1)(n-3) z^n / n!
  double fact = 1.0;
  for (int n = 1; n <= 30; ++n) {
    fact *= n;
    if (n >= 4) sum -= std::pow(-z, n - 2) * ((n - 1.0) * (n - 3.0) / fact);
  }
  return sum / a;
}

// The reference road: the density-30 transform of the sum of two central loops
// over half-spaces (0.01 and 0.1 S/m, radius 50 m), step-off and dBz/dt, within
// 3e-6 of the closed forms from 10 us to 10 ms (1.1e-6 at worst).
TEST(LayeredTransient, DensityThirtyMeetsClosedForms) {
  const double a = 50.0, s1 = 0.01, s2 = 0.1;
  auto spectrum = [&](cd& v, double f, int, int, bool&) {
    v = loop_secondary(f, closed_forms::kMu0 * s1, a) + 0.3 * loop_secondary(f, closed_forms::kMu0 * s2, a);
  };
  for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
    double worst = 0.0;
    for (auto [t, v] : transform(KernelState().Transforms, 30, wave, spectrum)) {
      if (t < 1e-5 || t > 1e-2) continue;
      const double want = wave == kTxWaveStep
                              ? -(closed_forms::loop_hz(t, a, s1) + 0.3 * closed_forms::loop_hz(t, a, s2))
                              : closed_forms::loop_dhz(t, a, s1) + 0.3 * closed_forms::loop_dhz(t, a, s2);
      worst = std::max(worst, std::abs(v / want - 1.0));
    }
    EXPECT_LT(worst, 3e-6) << wave;
  }
}

// The dipole 1 mm over three layers (100, 10, 1000 ohm-m; boundaries at 20 and
// 60 m) at 50 m, step-off and impulse at densities 14 and 20, against the
// reference, 10 us to 10 ms. The step-off within 3e-5 throughout (7e-6 at
// worst); the impulse within 1e-4 from 30 us on (2.5e-5 at worst) and within
// 3e-5 from 1 ms (the density-14 impulse erred by 6.7e-3 at 10 ms with one
// half-space taken out of the low frequencies, 8.5e-4 more with the wavenumber
// sums stopped at 1e-6). Before the spectra took the quadrature past
// k0 r = 0.01 (the air's branch point, which the filter does not resolve) and
// the whole-space field was formed at the read distance, the step-off erred by
// 1.7e-2 at 10 us and 7.1e-4 at 30 to 100 us (density 20), the impulse by 2.4e-2
// at 30 to 100 us and 6.3e-4 at 0.1 to 0.3 ms. From 10 to 30 us dBz/dt changes
// sign (at 12 us) and is bounded relative to its largest value there, 1.3e-3:
// within 1e-4 of it (6.0e-5 at density 14, 6.2e-5 at density 20; 2.6e-4 at
// density 20 before the reference's spectrum left out the air's waves above
// 1 MHz, which the density-30 transform aliased into these times).
TEST(LayeredTransient, DipoleOverThreeLayersMatchesReference) {
  TKERNELSTATE& S = place_dipole();
  const struct Band {
    int wave;
    double from, to, tol;
    bool ofPeak;  // the error relative to the band's largest value
  } bands[] = {{kTxWaveStep, 1e-5, 1e-3, 3e-5, false},
               {kTxWaveStep, 1e-3, 1e-2, 3e-5, false},
               {kTxWaveImpulse, 1e-5, 3e-5, 1e-4, true},
               {kTxWaveImpulse, 3e-5, 1e-3, 1e-4, false},
               {kTxWaveImpulse, 1e-3, 1e-2, 3e-5, false}};
  for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
    const Transient ref = transform(S.Transforms, 30, wave,
                                    [](cd& v, double f, int, int, bool&) { v = reference_field(f); });
    for (int density : {14, 20}) {
      place_dipole();
      TSOURCESTATE& F = SourceState();
      const Transient got = transform(
          S.Transforms, density, wave,
          [&](cd& v, double f, int i, int m, bool& g) { TKVMD(S, F, v, f, i, m, g); });
      for (const Band& b : bands) {
        if (b.wave != wave) continue;
        double worst = 0.0, peak = 0.0;
        for (auto [t, v] : got)
          if (t >= b.from && t <= b.to) peak = std::max(peak, std::abs(read(ref, t)));
        for (auto [t, v] : got)
          if (t >= b.from && t <= b.to) {
            const double want = read(ref, t);
            worst = std::max(worst, std::abs(v - want) / (b.ofPeak ? peak : std::abs(want)));
          }
        EXPECT_LT(worst, b.tol) << "wave " << wave << ", density " << density << ", from " << b.from << " s";
      }
    }
  }
}

// The horizontal magnetic dipole's secondary field on its axis (coaxial Hx of
// an x dipole, source types 1 and 2 alike by symmetry) at height h and
// distance r over the three layers, from the reference:
//     (1/4 pi) [int lambda^2 R J0(lambda r) dlambda - (1/r) int lambda R J1(lambda r) dlambda],
// R = r_TE exp(-2 h u0), with the air's waves tapered off above kTaper as for
// the vertical dipole.
cd hmd_secondary(double f, double h, double r) {
  auto at = [&](double k0sq) {
    const href::Earth E{kLayers, kTwoPi * f, k0sq};
    auto R = [&](href::ld l) { return E.rte(l) * std::exp(-2.0L * static_cast<href::ld>(h) * E.u0(l)); };
    const double head = 2.0 / E.skin_depth(), k0 = std::sqrt(k0sq);
    return (href::transform([&](href::ld l) { return l * l * R(l); }, 0, r, head, k0) -
            href::transform([&](href::ld l) { return l * R(l); }, 1, r, head, k0) / r) /
           (4 * kPi);
  };
  cd v = at(kt::kEps0 * kt::kMu0 * std::pow(kTwoPi * f, 2));
  if (f > 0.01 * kTaper) {
    const cd quasiStatic = at(0.0);
    v = quasiStatic + std::exp(-(f / kTaper) * (f / kTaper)) * (v - quasiStatic);
  }
  return v;
}

// Transients of the horizontal magnetic dipoles (source type 1, x-directed, Hx
// on its axis; type 2, y-directed, Hy on its axis) on the ground at 50 m and
// 30 m up at 10 m, step-off and impulse at density 14, against the reference
// taken to time by the density-30 transform: within 1e-4 of the peak (the
// largest value from 10 us to 10 ms) from 10 us on (7.4e-5 at worst), for the
// airborne pair from 25 us (5e-5): its impulse erred by 5.3e-4 at 11 us and
// 9.8e-5 at 19 us, ringing that grows with the density (1.5e-3 at density 20),
// the air's waves of a 60 m path at the megahertz samples, which the reference
// leaves out above 1 MHz.
TEST(LayeredTransient, HorizontalMagneticDipolesMatchReference) {
  const struct Row {
    int stype, rxType;
    double h, r, from;
  } rows[] = {{1, kernel::kHx, kHeight, kOffset, 1e-5}, {2, kernel::kHy, 30.0, 10.0, 2.5e-5}};
  for (const Row& w : rows) {
    auto reference = cached_spectrum([&](double f) { return hmd_secondary(f, w.h, w.r); });
    for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
      TKERNELSTATE& S = place_dipole();
      const Transient ref = transform(S.Transforms, 30, wave, reference);
      place_dipole();
      const bool x = w.stype == 1;
      kt::place(S, 0.0, 0.0, -w.h, x ? w.r : 0.0, x ? 0.0 : w.r, -w.h);
      S.RxType = w.rxType;
      TSOURCESTATE& F = SourceState();
      tem_records::reset_source(F, w.stype);
      const Transient got = transform(S.Transforms, 14, wave, [&](cd& v, double f, int i, int m, bool& geom) {
        TKHMD(S, F, v, f, i, m, geom);
      });
      EXPECT_LT(worst_of_peak(got, ref, w.from), 1e-4)
          << "source type " << w.stype << ", height " << w.h << ", wave " << wave;
    }
  }
}

// A loop of radius 20 m on the ground (source type 13) with its Hz receiver
// 50 m from the centre, step-off and impulse at density 14, against the
// reference's secondary field
//     (a/2) int r_TE lambda^2/u0 J1(lambda a) J0(lambda r) dlambda
// taken to time by the density-30 transform (the free-space field adds
// nothing after the switch-off but the air's waves, which the reference leaves
// out above 1 MHz): within 1e-4 of the peak from 10 us to 10 ms (step-off
// 1.2e-5, impulse 5.3e-5 at worst, both at 11 us).
TEST(LayeredTransient, OffsetLoopMatchesReference) {
  const double a = 20.0, r = kOffset;
  auto reference = cached_spectrum([&](double f) {
    return tapered(f, [&](double k0sq) {
      const href::Earth E{kLayers, kTwoPi * f, k0sq};
      auto g = [&](href::ld l) { return l * l * E.rte(l) / E.u0(l) * href::bessel(1, l * a); };
      return 0.5 * a * href::transform(g, 0, r, 2.0 / E.skin_depth(), std::sqrt(k0sq));
    });
  });
  for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
    TKERNELSTATE& S = place_dipole();
    const Transient ref = transform(S.Transforms, 30, wave, reference);
    place_dipole();
    kt::place(S, 0.0, 0.0, 0.0, r, 0.0, 0.0);
    S.LoopRadius = a;
    TSOURCESTATE& F = SourceState();
    tem_records::reset_source(F, 13);
    const Transient got = transform(S.Transforms, 14, wave, [&](cd& v, double f, int i, int m, bool& geom) {
      TKLOOP(S, F, v, f, i, m, geom);
    });
    EXPECT_LT(worst_of_peak(got, ref, 1e-5), 1e-4) << "wave " << wave;
  }
}

// The n-point Gauss-Legendre rule on [-1, 1]: nodes and weights.
template <int n>
std::pair<std::array<double, n>, std::array<double, n>> gauss_rule() {
  std::array<double, n> node{}, weight{};
  std::size_t i = 0;
  gauss_legendre::for_each_node(n, [&](double x, double w) {
    node[i] = x;
    weight[i++] = w;
  });
  return {node, weight};
}

// The reference's Hz of the x-directed electric dipole 1 mm up at (x, y, -1 mm),
// cached by frequency.
struct ElectricDipoleHz {
  double x, y;
  std::map<double, cd> cache;
  void operator()(cd& v, double f, int, int, bool&) {
    if (auto it = cache.find(f); it != cache.end()) {
      v = it->second;
      return;
    }
    const double r = std::hypot(x, y);
    auto at = [&](double k0sq) {
      const href::Earth E{kLayers, kTwoPi * f, k0sq};
      auto g = [&](href::ld l) { return l * l * E.rte(l) * std::exp(-2.0L * kHeight * E.u0(l)) / E.u0(l); };
      const cd ik0(0.0, std::sqrt(k0sq));
      return y / (4 * kPi * r) * href::transform(g, 1, r, 2.0 / E.skin_depth(), std::sqrt(k0sq)) +
             y * (1.0 + ik0 * r) * std::exp(-ik0 * r) / (4 * kPi * r * r * r);
    };
    v = cache[f] = tapered(f, at);
  }
};

// Hz of an x-directed electric dipole 1 mm over the three layers (source type 4)
// at (30, 40) m, 1 mm up too: the TE mode alone, from the reference,
//     (y/4 pi r) [int r_TE exp(-2 h u0) lambda^2/u0 J1(lambda r) dlambda]
// and the free-space y (1 + i k0 r) exp(-i k0 r) / (4 pi r^3), tapered above
// kTaper as for the magnetic dipole; step-off and impulse at density 14
// within 1e-4 of the peak (its largest value from 10 us) from 12 us to 10 ms
// (step-off 5.7e-5 at 11 us, impulse 8.7e-5 at 13.5 us; the impulse's 11 us
// sample erred by 1.06e-4, falling smoothly with time from there).
TEST(LayeredTransient, ElectricDipoleHzMatchesReference) {
  const double x = 0.6 * kOffset, y = 0.8 * kOffset;
  ElectricDipoleHz reference{x, y, {}};
  for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
    TKERNELSTATE& S = place_dipole();
    const Transient ref = transform(S.Transforms, 30, wave, reference);
    place_dipole();
    kt::place(S, 0.0, 0.0, -kHeight, x, y, -kHeight);
    TSOURCESTATE& F = SourceState();
    tem_records::reset_source(F, 4);
    const Transient got = transform(S.Transforms, 14, wave, [&](cd& v, double f, int i, int m, bool& geom) {
      TKHED(S, F, v, f, i, m, geom);
    });
    EXPECT_LT(worst_of_peak(got, ref, 1.2e-5), 1e-4) << "wave " << wave;
  }
}

// Hz of grounded wires of 20 m 1 mm over the three layers, along x centred at
// the origin (source type 8) with the receiver at (30, 40) m and along y
// (type 9) with it at (-40, 30) m, the same field turned: the TE mode of the
// dipoles along the wire (its grounded ends add only the TM mode, which has no
// Hz), the dipole's reference integrated along the wire by 3-point
// Gauss-Legendre (6 points agree to 1e-6); step-off and impulse at density 14
// within 1e-4 of the peak from 10 us to 10 ms (step-off 5.5e-5, impulse
// 2.5e-5 at worst; 5.7e-5 and 3.5e-5 at 9.7 us). With the direct wave taken out of Hz's
// kernel (the reflection alone has the air's branch point, which the filter
// does not resolve), the table read between two radii and the r/15 trapezoid
// the impulse erred by 2.8e-2 at 11.5 us, 2.6e-3 at 22 us and 1.2e-4 at 50 us,
// the step-off by 3.5e-3 at 9.7 us and 3.6e-4 at 22 us.
TEST(LayeredTransient, GroundedWireHzMatchesReference) {
  constexpr int kNodes = 3;
  const auto rule = gauss_rule<kNodes>();
  const std::array<double, kNodes>& node = rule.first;
  const std::array<double, kNodes>& weight = rule.second;
  const double length = 20.0, x = 0.6 * kOffset, y = 0.8 * kOffset;
  std::vector<ElectricDipoleHz> dipoles;
  for (double t : node) dipoles.push_back({x - 0.5 * length * t, y, {}});
  auto reference = [&](cd& v, double f, int i, int m, bool& g) {
    v = 0.0;
    for (int k = 0; k < kNodes; ++k) {
      cd d;
      dipoles[static_cast<std::size_t>(k)](d, f, i, m, g);
      v += 0.5 * length * weight[static_cast<std::size_t>(k)] * d;
    }
  };
  for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
    TKERNELSTATE& S = place_dipole();
    const Transient ref = transform(S.Transforms, 30, wave, reference);
    double peak = 0.0;
    for (auto [t, v] : ref)
      if (t >= 1e-5 && t <= 1e-2) peak = std::max(peak, std::abs(read(ref, t)));
    for (int stype : {8, 9}) {
      place_dipole();
      if (stype == 8) {
        kt::place(S, 0.0, 0.0, -kHeight, x, y, -kHeight);
        S.LoopSideX = length, S.LoopSideY = -1.0;
      } else {
        kt::place(S, 0.0, 0.0, -kHeight, -y, x, -kHeight);
        S.LoopSideX = -1.0, S.LoopSideY = length;
      }
      TSOURCESTATE& F = SourceState();
      tem_records::reset_source(F, stype);
      const Transient got = transform(S.Transforms, 14, wave, [&](cd& v, double f, int i, int m, bool& geom) {
        TKHEDIP2(S, F, v, f, i, m, geom);
      });
      double worst = 0.0;
      for (auto [t, v] : got)
        if (t >= 1e-5 && t <= 1e-2) worst = std::max(worst, std::abs(v - read(ref, t)) / peak);
      EXPECT_LT(worst, 1e-4) << "source type " << stype << ", wave " << wave;
    }
  }
}

// The spectrum of the grounded wire of 20 m along x, 1 mm over the three layers,
// at the receiver (30, 40) m, 1 mm and 20 m up (frequency domain, source type 8):
// the dipole's reference (TE mode, the free-space field at the distance R in
// three dimensions) summed along the wire by 8-point Gauss-Legendre. At 20 m up
// the kernel's direct wave decays and its quasi-static part r/R^3 is the one
// added per radius. Worst 3.2e-5 (1 mm, 10 kHz); at 100 kHz 1.5e-4 (the filter
// pair alone, the dipole's road). With the direct wave in closed form, the
// four-point read and the r/15 trapezoid: 3.1e-4 to 8.0e-4 up to 10 kHz.
TEST(LayeredTransient, GroundedWireHzSpectrumMatchesReference) {
  constexpr int kNodes = 8;
  const auto rule = gauss_rule<kNodes>();
  const double length = 20.0, x = 30.0, y = 40.0;
  for (double height : {kHeight, 20.0}) {
    for (double f : {10.0, 1e3, 1e4}) {
      const double k0sq = kt::kEps0 * kt::kMu0 * std::pow(kTwoPi * f, 2);
      const href::Earth E{kLayers, kTwoPi * f, k0sq};
      auto g = [&](href::ld l) {
        return l * l * E.rte(l) * std::exp(-static_cast<href::ld>(kHeight + height) * E.u0(l)) / E.u0(l);
      };
      const cd ik0(0.0, std::sqrt(k0sq));
      cd want = 0.0;
      for (int k = 0; k < kNodes; ++k) {
        const double xp = 0.5 * length * rule.first[static_cast<std::size_t>(k)];
        const double r = std::hypot(x - xp, y), R = std::hypot(r, height - kHeight);
        const cd dipole = y / (4 * kPi * r) *
                              href::transform(g, 1, r, 2.0 / E.skin_depth(), std::sqrt(k0sq)) +
                          y * (1.0 + ik0 * R) * std::exp(-ik0 * R) / (4 * kPi * R * R * R);
        want += 0.5 * length * rule.second[static_cast<std::size_t>(k)] * dipole;
      }
      TKERNELSTATE& S = place_dipole();
      kt::place(S, 0.0, 0.0, -kHeight, x, y, -height);
      S.LoopSideX = length, S.LoopSideY = -1.0;
      TSOURCESTATE& F = SourceState();
      tem_records::reset_source(F, 8);
      cd got;
      bool geom = true;
      TKHEDIP2(S, F, got, f, 0, 0, geom);
      EXPECT_LT(std::abs(got - want), 1e-4 * std::abs(want)) << "height " << height << ", f " << f;
    }
  }
}

// A one-set transient data set through CALCTEM, the road of a job's forward
// data: model type 1 over the three layers, source type stype at the gate times
// with the geometry (TxX, TxY, TxZ, RxX, RxY, RxZ; m, z down), component rxType,
// step-off or impulse, at density 14; the values as computed (A/m, V/m).
struct DataSetRun {
  std::vector<double> times;
  DataSetRun(double first, int n) {
    for (int i = 0; i <= n; ++i) times.push_back(first * std::pow(1e-2 / first, i / double(n)));
  }
  std::vector<double> operator()(int stype, const std::array<double, 6>& geometry, int rxType,
                                 int wave) const {
    MMODEL::TMOD mod;
    MMODEL::TMOD* const saved = MMODEL::Mod;
    MMODEL::Mod = &mod;
    mod.ID.resize(1);
    mod.ID[0].NLay = static_cast<int>(kLayers.size());
    mod.ID[0].ModType = 1;
    const int density = CSFilterDensity();
    CSFilterDensity() = 14;
    const int nd = static_cast<int>(times.size());
    std::vector<double> par;  // resistivities, then thicknesses
    for (const href::Layer& l : kLayers) par.push_back(1.0 / l.sigma);
    for (std::size_t l = 0; l + 1 < kLayers.size(); ++l) par.push_back(kLayers[l].thick);
    MDATA::TDAT& D = MDATA::Dat;
    D = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    MEMINV::NMaxData = nd;
    MEMINV::MEMINVINITMEMORY();
    MDATA::ALLOCATETDAT(D);
    D.DataSet[0].DType = MDATA::kDTypeTEM;
    D.DataSet[0].NData = nd;
    D.DataSet[0].IDataFirst = 1;
    D.SetModel(1, 1) = 1;
    D.SetModel(2, 1) = 1;
    D.SetPar(1, 1) = stype;
    D.SetPar(4, 1) = times.front();
    D.SetPar(5, 1) = times.back();
    for (int c = 0; c < 6; ++c) D.SetPar(10 + c, 1) = geometry[static_cast<std::size_t>(c)];
    D.SetPar(20, 1) = rxType;
    D.SetPar(21, 1) = wave == kTxWaveStep ? 0 : 1;
    D.SetPar(24, 1) = 1;  // as computed
    for (int j = 0; j < nd; ++j) {
      MEMINV::DataTable(j + 1, 1) = times[static_cast<std::size_t>(j)];
      MEMINV::DataTable(j + 1, 4) = 1;
      MEMINV::DataTable(j + 1, 5) = 0;
    }
    std::vector<double> got(static_cast<std::size_t>(nd));
    MCALCFIELDSTEM::CALCTEM(got, par, nd, static_cast<int>(par.size()), 1, false, false);
    MDATA::Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    MMODEL::Mod = saved;
    CSFilterDensity() = density;
    return got;
  }
  // The largest distance of got from ref at the gates from `from` on, as a share
  // of the reference's largest value from 10 us to 10 ms.
  double worst_of_peak(const std::vector<double>& got, const Transient& ref, double from = 0.0) const {
    double peak = 0.0, worst = 0.0;
    for (auto [t, v] : ref)
      if (t >= 1e-5 && t <= 1e-2) peak = std::max(peak, std::abs(read(ref, t)));
    for (std::size_t j = 0; j < times.size(); ++j)
      if (times[j] >= 0.999 * from) worst = std::max(worst, std::abs(got[j] - read(ref, times[j])));
    return worst / peak;
  }
};

// The horizontal electric dipoles of a transient data set (source types 4 and 5,
// along x and along y) through CALCTEM: dipole and Hz receiver as above,
// step-off and impulse, against the same reference within 1e-4 of its peak from
// 12 us to 10 ms (step-off 5.0e-5, impulse 8.0e-5 at worst, both types alike).
TEST(LayeredTransient, ElectricDipoleDataSetsMatchReference) {
  const double x = 0.6 * kOffset, y = 0.8 * kOffset;
  const DataSetRun run(1.2e-5, 30);
  for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
    for (int stype : {4, 5}) {
      // The dipole along y (type 5) at (x, y) is the one along x at (y, -x).
      ElectricDipoleHz reference = stype == 4 ? ElectricDipoleHz{x, y, {}} : ElectricDipoleHz{y, -x, {}};
      TKERNELSTATE& S = place_dipole();
      const Transient ref = transform(S.Transforms, 30, wave, reference);
      const std::vector<double> got = run(stype, {0.0, 0.0, -kHeight, x, y, -kHeight}, kernel::kHz, wave);
      EXPECT_LT(run.worst_of_peak(got, ref), 1e-4) << "source type " << stype << ", wave " << wave;
    }
  }
}

// The TM reference against closed forms, at 10 Hz, 1 kHz and 100 kHz: under an
// insulating air (y0 = 0) a half-space, cut into three equal layers, gives the
// vertical dipole's whole-space field less that of its image at -z' (receiver
// in the source's layer, above and below it, two layers off), within 1e-10;
// and over the three layers with the air Ez is reciprocal in the two depths
// (the source two layers above or below the receiver), within 1e-12.
TEST(LayeredTransient, TmReferenceMeetsImageFieldAndReciprocity) {
  const double sigma = 0.05, x = 30.0, y = 40.0, r = 50.0;
  for (double f : {10.0, 1e3, 1e5}) {
    const double omega = kTwoPi * f;
    // The whole-space H_phi, E_r, E_z of the dipole at the offset (r, dz).
    const cd ik = std::sqrt(cd(0.0, omega * kt::kMu0 * sigma)), k2 = -ik * ik;
    auto whole = [&](double dz) {
      const double R = std::hypot(r, dz), R3 = R * R * R;
      const cd e = std::exp(-ik * R) / (4 * kPi), P = 3.0 + 3.0 * ik * R - k2 * R * R;
      const cd Q = 1.0 + ik * R - k2 * R * R;
      return std::array<cd, 3>{r * (1.0 + ik * R) * e / R3, e * r * dz * P / (sigma * R3 * R * R),
                               e * (dz * dz * P / (R * R) - Q) / (sigma * R3)};
    };
    const href::TmEarth half{{{sigma, 15.0}, {sigma, 20.0}, {sigma, 0.0}}, omega, 0.0, 0.0};
    for (auto [zs, z] : {std::pair{25.0, 30.0}, {25.0, 5.0}, {25.0, 60.0}, {40.0, 10.0}}) {
      const std::array<cd, 3> a = whole(z - zs), b = whole(z + zs);
      const cd want[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
      const cd got[3] = {href::vertical_dipole_field(half, zs, x, y, z, kernel::kHy) / (x / r),
                         href::vertical_dipole_field(half, zs, x, y, z, kernel::kEx) / (x / r),
                         href::vertical_dipole_field(half, zs, x, y, z, kernel::kEz)};
      for (int c = 0; c < 3; ++c)
        EXPECT_LT(std::abs(got[c] / want[c] - 1.0), 1e-10)
            << f << " Hz, " << zs << " -> " << z << " m, " << c;
    }
    const href::TmEarth E{kLayers, omega, kt::kEps0 * kt::kMu0 * omega * omega, omega * kt::kEps0};
    for (auto [a, b] : {std::pair{10.0, 70.0}, {30.0, 45.0}}) {
      const cd down = href::vertical_dipole_field(E, a, r, 0.0, b, kernel::kEz);
      const cd up = href::vertical_dipole_field(E, b, r, 0.0, a, kernel::kEz);
      EXPECT_LT(std::abs(down / up - 1.0), 1e-12) << f << " Hz, " << a << " <-> " << b << " m";
    }
  }
}

// The vertical electric dipole (source type 6) in a borehole, through CALCTEM:
// at 30 m (in the 10 ohm-m layer) with Ex on the surface (electrodes at
// (50, 0, 0), the air's side: the tangential field is the earth's) and Ez in
// the basement (at (50, 0, 80)), and at 10 m with Hy in its own layer (at
// (30, 40, 15): 0.6 H_phi), step-off and impulse at density 14, against the TM
// reference of tm_reference.hpp (the air's displacement currents in its
// admittivity and u0, as the code has them; the air's waves, which come up
// through the earth here, move the transients by under 5e-9 of the peak when
// tapered off above kTaper as for the magnetic dipole, and by 1.4e-6 with
// u0 = lambda) taken to time by the density-30 transform: within 1e-4 of the
// peak (the largest value from 10 us to 10 ms) from the row's first time on
// (worst: Ex 7.0e-5, Hy 3.6e-5, Ez 6.3e-5). These transients rise and fall by
// decades within a few samples of the transform: from 10 us the data err by up
// to 2e-4 (Ex, impulse at 10 us), 5.2e-4 (Hy) and 9.2e-4 (Ez, which changes
// sign, so its samples are resampled as values), mostly in the job's four-point
// resampling of the density-14 samples, which themselves hold 6.3e-5 of the
// peak (the impulses of Hy and Ez 1.5e-4 and 1.1e-4). Before the air's amplitude
// took 1 + r_TM at the surface as 2 Y_1 / (Y_1 + Y_0), the sum lost the air's
// share y0/y1 and the surface Ex of the step-off came out at 7e7 V/m.
TEST(LayeredTransient, VerticalElectricDipoleDataSetsMatchReference) {
  const struct Row {
    double depth;
    int rxType;
    double x, y, z, from;
  } rows[] = {{30.0, kernel::kEx, 50.0, 0.0, 0.0, 1.25e-5},
              {10.0, kernel::kHy, 30.0, 40.0, 15.0, 4e-5},
              {30.0, kernel::kEz, 50.0, 0.0, 80.0, 1e-4}};
  const DataSetRun run(1e-5, 30);
  for (const Row& w : rows) {
    if (test_support::kSanitizerBuild && w.rxType != kernel::kEx) continue;
    auto reference = cached_spectrum(
        [&](double f) { return href::vertical_dipole_field(tm_earth(f), w.depth, w.x, w.y, w.z, w.rxType); });
    for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
      TKERNELSTATE& S = place_dipole();
      const Transient ref = transform(S.Transforms, 30, wave, reference, 5e-6);
      const std::vector<double> got = run(6, {0.0, 0.0, w.depth, w.x, w.y, w.z}, w.rxType, wave);
      EXPECT_LT(run.worst_of_peak(got, ref, w.from), 1e-4) << "component " << w.rxType << ", wave " << wave;
    }
  }
}

// Component rxType at (x, y, z) of the electric dipole of source type stype at
// `depth` under the origin, as its transient kernel forms it at f (Hz).
using TimeKernel = void (*)(TKERNELSTATE&, TSOURCESTATE&, cd&, double, int, int, bool&);
cd buried_dipole(int stype, TimeKernel kernel, double depth, double x, double y, double z, int rxType,
                 double f) {
  TKERNELSTATE& S = place_dipole();
  kt::place(S, 0.0, 0.0, depth, x, y, z);
  S.RxType = rxType;
  TSOURCESTATE& F = SourceState();
  tem_records::reset_source(F, stype);
  bool geom = true;
  cd got;
  kernel(S, F, got, f, 0, 0, geom);
  return got;
}

// The spectrum of the vertical electric dipole at 30 m with its receiver in the
// same conductor (10 ohm-m), 15 m below at 50 m, from 10 to 300 kHz (r/delta up
// to 17), against the TM reference: Hy, Ex and Ez within 1e-6 (5.2e-8 at
// worst). The source field reads the radius grid at the receiver's distance;
// before the closed-form direct wave was formed at that distance too (with the
// reflections there from the quadrature), the read between radii 26 % apart
// erred by 2.4e-5 to 7.4e-5 at 10 kHz, 1.4e-2 to 1.5e-2 at 100 kHz and 0.6 to
// 0.8 at 300 kHz.
TEST(LayeredTransient, VerticalElectricDipoleInAConductorMatchesReference) {
  const double depth = 30.0, x = 30.0, y = 40.0, z = 45.0;
  for (int rxType : {kernel::kHy, kernel::kEx, kernel::kEz})
    for (double f : {1e4, 1e5, 3e5}) {
      const href::TmEarth E = tm_earth(f);
      const cd got = buried_dipole(6, TKVED, depth, x, y, z, rxType, f);
      const cd want = href::vertical_dipole_field(E, depth, x, y, z, rxType);
      EXPECT_LT(std::abs(got / want - 1.0), 1e-6) << "component " << rxType << ", " << f << " Hz";
    }
}

// Central loops of 22.6 and 56.4 m radius (the areas of 40 m and 100 m
// squares) on the three layers, Hz at the centre, step-off and impulse at
// density 14 from 1 to 10 ms, against the reference's secondary field
//     (a/2) int r_TE lambda^2/u0 J1(lambda a) dlambda
// taken to time by the density-30 transform: within 3e-5 of the value (1.7e-5
// at worst). The table of the loop's field over the radius grid, read at the
// loop's radius as r^3 times it in log r, left both radii (each near the middle
// between grid radii) and both waves 6.5e-4 off: at low frequencies the
// field that makes the late gates grows like the radius squared. The
// low-frequency reference's half-space loops, two per decade, missed their fit
// bound for the larger loop, whose impulse then erred by 7e-3 at 8 ms.
TEST(LayeredTransient, LargeCentralLoopsLateTimes) {
  TKERNELSTATE& S = place_dipole();
  TSOURCESTATE& F = SourceState();
  for (double a : {22.57, 56.42}) {
    auto reference = cached_spectrum([&](double f) {
      const href::Earth E{kLayers, kTwoPi * f, kt::kEps0 * kt::kMu0 * std::pow(kTwoPi * f, 2)};
      auto g = [&](href::ld l) { return l * l * E.rte(l) / E.u0(l); };
      return 0.5 * a * href::transform(g, 1, a, 2.0 / E.skin_depth(), std::sqrt(E.k0sq));
    });
    for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
      const Transient ref = transform(S.Transforms, 30, wave, reference);
      place_dipole();
      kt::place(S, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
      S.LoopRadius = a;
      tem_records::reset_source(F, 12);
      const Transient got = transform(S.Transforms, 14, wave, [&](cd& v, double f, int i, int m, bool& geom) {
        TKCLOOP(S, F, v, f, i, m, geom);
      });
      double worst = 0.0;
      for (auto [t, v] : got)
        if (t >= 1e-3 && t <= 1e-2) worst = std::max(worst, std::abs(v / read(ref, t) - 1.0));
      EXPECT_LT(worst, 3e-5) << "radius " << a << ", wave " << wave;
    }
  }
}

// Hz at the centre of a square loop of side 100 m on the three layers (source
// type 7), step-off and impulse at density 14. The square is the sum of the
// vertical dipoles over its area; in polar coordinates about the centre the
// radial integral of each dipole's J0 gives J1, so the square is the mean over
// the angle of central circular loops of radius R(phi) = 50 m / cos(phi):
//     Hz = (2/pi) int_0^(pi/4) R [int r_TE lambda^2/u0 J1(lambda R) dlambda] dphi,
// the angle by 6-point Gauss-Legendre (10 points move it by less than 1e-6 of
// the peak), each loop from the reference, the air's waves tapered off above
// kTaper as for the dipole, taken to time by the density-30 transform: within
// 1e-4 of the peak from 10 us (step-off 6.1e-5, impulse 9.4e-5 at worst) and
// within 1.5e-4 of the value from 1 to 10 ms (7.8e-5 and 8.0e-5 at worst). The
// eight-point read of the sides' tables left the late gates 4.0e-4 and 3.9e-4
// short (at 8 ms; step-off 4.9e-5 and impulse 7.6e-5 of the peak early). With the direct wave in closed form
// beside the reflection alone (the air's branch point, which the filter does
// not resolve), the four-point read and the r/15 trapezoid along the sides the
// impulse erred by 4.3e-2 of the peak at 11.5 us, 3.9e-3 at 19 us and 2.4e-4
// at 50 us, the step-off by 4.2e-3 at 9.7 us and 7.8e-4 at 16 us.
TEST(LayeredTransient, SquareLoopAtItsCentreMatchesReference) {
  constexpr int kNodes = 6;
  const auto rule = gauss_rule<kNodes>();
  const std::array<double, kNodes>& node = rule.first;
  const std::array<double, kNodes>& weight = rule.second;
  const double half = 50.0;
  // The early times' reference takes most of the time (9 s): a sanitizer
  // build checks the late times alone, without the taper.
  const bool early = !test_support::kSanitizerBuild;
  const double tmin = early ? 1e-5 : 5e-4;
  auto reference = cached_spectrum([&](double f) {
    auto at = [&](double k0sq) {
      const href::Earth E{kLayers, kTwoPi * f, k0sq};
      auto g = [&](href::ld l) { return l * l * E.rte(l) / E.u0(l); };
      cd sum = 0.0;
      for (int i = 0; i < kNodes; ++i) {
        const double phi = kPi / 8 * (1.0 + node[static_cast<std::size_t>(i)]);
        const double R = half / std::cos(phi);
        sum += weight[static_cast<std::size_t>(i)] * R *
               href::transform(g, 1, R, 2.0 / E.skin_depth(), std::sqrt(k0sq));
      }
      return (2.0 / kPi) * (kPi / 8) * sum;
    };
    return early ? tapered(f, at) : at(kt::kEps0 * kt::kMu0 * std::pow(kTwoPi * f, 2));
  });
  TKERNELSTATE& S = place_dipole();
  TSOURCESTATE& F = SourceState();
  for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
    const Transient ref = transform(S.Transforms, 30, wave, reference, tmin);
    place_dipole();
    kt::place(S, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    S.LoopSideX = S.LoopSideY = 2.0 * half;
    tem_records::reset_source(F, 7);
    const Transient got = transform(
        S.Transforms, 14, wave,
        [&](cd& v, double f, int i, int m, bool& geom) { TKSQLOOP_REN(S, F, v, f, i, m, geom); }, tmin);
    if (early) { EXPECT_LT(worst_of_peak(got, ref, 1e-5), 1e-4) << "wave " << wave; }
    double late = 0.0;
    for (auto [t, v] : got)
      if (t >= 1e-3 && t <= 1e-2) late = std::max(late, std::abs(v / read(ref, t) - 1.0));
    EXPECT_LT(late, 1.5e-4) << "wave " << wave;
  }
}

// The spectrum behind it: the secondary Hz at the centre of the 100 m square
// on the ground and 30 m up (loop and receiver at one height), against the
// reference above (the reflection times exp(-2 h u0), without the taper),
// 3 Hz to 100 kHz, with the free-space field whole (PrimaryFieldFactor 1; the
// static 2 sqrt(2)/(pi 100 m) and the air's remainder, by 16-point
// Gauss-Legendre along the sides, taken off) and left out (factor 0): within
// 1e-4 (9.2e-5 at worst, on the ground at 3 kHz; 30 m up at 300 kHz 2.8e-4).
// With the direct wave in closed form beside the reflection alone, the
// four-point read and the r/15 trapezoid the secondary erred by 8e-5 to
// 2.2e-3 (factor 0; 0.18 at 300 kHz 30 m up) and by 9e-4 to 0.47 (factor 1:
// the closed form's trapezoid against the small secondary at 3 Hz).
TEST(LayeredTransient, SquareLoopSpectrumMatchesReference) {
  constexpr int kNodes = 6;
  constexpr int kSideNodes = 16;
  const auto rule = gauss_rule<kNodes>();
  const auto side = gauss_rule<kSideNodes>();
  const double half = 50.0;
  for (double height : {0.0, 30.0})
    for (double f : {3.0, 300.0, 3e3, 3e4, 1e5}) {
      const href::Earth E{kLayers, kTwoPi * f, kt::kEps0 * kt::kMu0 * std::pow(kTwoPi * f, 2)};
      auto g = [&](href::ld l) { return l * l * E.rte(l) * std::exp(-2.0L * height * E.u0(l)) / E.u0(l); };
      cd sum = 0.0;
      for (int i = 0; i < kNodes; ++i) {
        const double R = half / std::cos(kPi / 8 * (1.0 + rule.first[static_cast<std::size_t>(i)]));
        sum += rule.second[static_cast<std::size_t>(i)] * R *
               href::transform(g, 1, R, 2.0 / E.skin_depth(), std::sqrt(E.k0sq));
      }
      const cd want = (2.0 / kPi) * (kPi / 8) * sum;
      // The free-space field less its static value: four sides of
      // half [(1 + i k0 R) exp(-i k0 R) - 1] / (4 pi R^3) along x, R^2 = x^2 + half^2.
      const cd ik0(0.0, std::sqrt(E.k0sq));
      cd direct = 0.0;
      for (int i = 0; i < kSideNodes; ++i) {
        const double R = std::hypot(half * side.first[static_cast<std::size_t>(i)], half);
        direct += side.second[static_cast<std::size_t>(i)] * half * half *
                  ((1.0 + ik0 * R) * std::exp(-ik0 * R) - 1.0) / (R * R * R);
      }
      direct *= 4.0 / (4 * kPi);
      for (double primary : {0.0, 1.0}) {
        TKERNELSTATE& S = place_dipole();
        kt::place(S, 0.0, 0.0, -height, 0.0, 0.0, -height);
        S.LoopSideX = S.LoopSideY = 2.0 * half;
        S.PrimaryFieldFactor = primary;
        TSOURCESTATE& F = SourceState();
        tem_records::reset_source(F, 7);
        cd got, unused;
        bool geom = true;
        TKFSQLOOP(S, F, f, got, unused, geom);
        const cd secondary = got - primary * (direct + 2.0 * std::sqrt(2.0) / (kPi * 2.0 * half));
        EXPECT_LT(std::abs(secondary - want), 1e-4 * std::abs(want))
            << "height " << height << ", f " << f << ", factor " << primary;
      }
    }
}

}  // namespace

namespace {

// Long-double reference of the x-directed electric dipole (1 A m) at depth zs
// with its receiver at (x, y, z) in the same layer of E: the TE wave sum g1
// (even source) and the TM one g2 (odd source) of the source's layer, from the
// layers' generalised coefficients (TE: r = (u_a - u_b)/(u_a + u_b), TM as in
// tm_reference.hpp), transformed by the long-double quadrature.
std::complex<double> horizontal_dipole_field(const href::TmEarth& E, double zs, double x, double y, double z,
                                             int rxType) {
  using href::cld;
  using href::ld;
  const int N = E.count(), n = E.layer_of(zs);
  const ld mu0 = 4e-7L * std::numbers::pi_v<ld>;
  const cld iwm = cld(0.0L, E.omega * mu0);
  struct G {
    cld g1, dg1, g2, dg2, un;
  };
  auto waves = [&](ld lambda) {
    std::array<cld, 10> U{}, Y{};
    for (int l = 0; l <= N; ++l) U[l] = E.u(l, lambda), Y[l] = E.y(l);
    auto coeff = [&](bool tm, int a, int b) {
      const cld p = U[a] * (tm ? Y[b] : cld(1.0L)), q = U[b] * (tm ? Y[a] : cld(1.0L));
      return href::quot(p - q, p + q);
    };
    auto side = [&](bool tm, bool down) {
      cld R = 0.0L;
      if (down) {
        for (int l = N - 1; l >= n; --l) {
          const cld rb = coeff(tm, l, l + 1);
          const cld Re = l + 1 < N ? R * std::exp(-2.0L * U[l + 1] * E.thick(l + 1)) : cld(0.0L);
          R = href::quot(rb + Re, 1.0L + rb * Re);
        }
      } else {
        for (int l = 1; l <= n; ++l) {
          const cld ra = coeff(tm, l, l - 1);
          const cld Re = l - 1 >= 1 ? R * std::exp(-2.0L * U[l - 1] * E.thick(l - 1)) : cld(0.0L);
          R = href::quot(ra + Re, 1.0L + ra * Re);
        }
      }
      return R;
    };
    const cld un = U[n];
    const ld dn = E.top(n), hn = n < N ? E.thick(n) : 0.0L, bn = dn + hn;
    const cld eh = n < N ? std::exp(-un * hn) : cld(0.0L);
    const cld toTop = std::exp(-un * (ld(zs) - dn)), toBottom = n < N ? std::exp(-un * (bn - zs)) : cld(0.0L);
    const ld sg = z >= zs ? 1.0L : -1.0L;
    const cld V = std::exp(-un * std::abs(ld(z) - ld(zs)));
    G g{};
    g.un = un;
    for (bool tm : {false, true}) {
      const cld Ru = side(tm, false), Rd = n < N ? side(tm, true) : cld(0.0L);
      const ld up = tm ? -1.0L : 1.0L;  // the odd TM source's wave leaves upward with -1
      const cld M = 1.0L - Ru * Rd * eh * eh;
      const cld P = href::quot(Ru * (up * toTop + Rd * eh * toBottom), M);
      const cld Q = href::quot(Rd * (toBottom + Ru * eh * up * toTop), M);
      const cld Pz = P * std::exp(-un * (ld(z) - dn)),
                Qz = n < N ? Q * std::exp(-un * (bn - ld(z))) : cld(0.0L);
      const cld a = (tm ? sg : 1.0L) * V + Pz + Qz;
      const cld da = un * ((tm ? -1.0L : -sg) * V - Pz + Qz);
      if (tm) g.g2 = a, g.dg2 = da;
      else g.g1 = a, g.dg1 = da;
    }
    return g;
  };
  const cld ym = E.y(n);
  const double r = std::hypot(x, y), c = x / r, s = y / r, pi4 = 4.0 * kPi;
  const double head = 2.0 / E.skin_depth(), branch = std::sqrt(E.k0sq);
  auto tf = [&](int order, int power, auto&& k) {
    auto f = [&](ld l) { return std::pow(l, power) * k(waves(l)); };
    return href::transform(f, order, r, head, branch);
  };
  auto teE = [&](const G& g) { return -iwm * href::quot(g.g1, g.un); };
  auto teH = [&](const G& g) { return -href::quot(g.dg1, g.un); };
  switch (rxType) {
    case kernel::kHz: return s / pi4 * tf(1, 2, [&](const G& g) { return href::quot(g.g1, g.un); });
    case kernel::kEz: return c / pi4 * tf(1, 2, [&](const G& g) { return href::quot(g.g2, ym); });
    case kernel::kEx:
    case kernel::kEy: {
      auto k1 = [&](const G& g) { return -href::quot(g.dg2, ym) + teE(g); };
      const std::complex<double> t1 = tf(1, 0, k1), t2 = tf(0, 1, k1), T3 = tf(0, 1, teE);
      if (rxType == kernel::kEx) return ((2 * c * c - 1) * t1 / r - c * c * t2 + T3) / pi4;
      return s * c * (2.0 * t1 / r - t2) / pi4;
    }
    default: {
      auto k1 = [&](const G& g) { return g.g2 - teH(g); };
      const std::complex<double> t1 = tf(0, 1, teH), t2 = tf(1, 0, k1), T3 = tf(0, 1, k1);
      if (rxType == kernel::kHx) return s * c * (T3 - 2.0 * t2 / r) / pi4;
      return ((2 * c * c - 1) * t2 / r - c * c * T3 - t1) / pi4;
    }
  }
}

}  // namespace

// The spectrum of the x-directed electric dipole (source type 4) at 30 m with
// its receiver in the same conductor (10 ohm-m), 15 m below at 50 m, from 10
// to 300 kHz (r/delta up to 17), against the reference above: within 1e-4
// (6.1e-6 at worst, Ex at 300 kHz). Hx and Hy are held at 10 kHz only, since
// their reference takes 6 s at 100 kHz and 17 s at 300 kHz (measured there:
// 1e-6 and 1.2e-5 at worst). Before the closed-form direct wave was formed at
// the read distance, the read between radii 26 % apart erred by 1.7e-5 to
// 4.4e-5 at 10 kHz, 1.2e-3 to 2.5e-2 at 100 kHz and 8e-3 to 1.4 at 300 kHz.
TEST(LayeredTransient, HorizontalElectricDipoleInAConductorMatchesReference) {
  const double depth = 30.0, x = 30.0, y = 40.0, z = 45.0;
  for (int rxType : {kernel::kHx, kernel::kHy, kernel::kHz, kernel::kEx, kernel::kEy, kernel::kEz})
    for (double f : {1e4, 1e5, 3e5}) {
      const bool horizontalH = rxType == kernel::kHx || rxType == kernel::kHy;
      if (horizontalH && (f != 1e4 || test_support::kSanitizerBuild)) continue;
      const href::TmEarth E = tm_earth(f);
      const cd got = buried_dipole(4, TKHED, depth, x, y, z, rxType, f);
      const cd want = horizontal_dipole_field(E, depth, x, y, z, rxType);
      EXPECT_LT(std::abs(got / want - 1.0), 1e-4) << "component " << rxType << ", " << f << " Hz";
    }
}
