// Electric receivers on the ground and in the air (Ex, Ey, Ez at z = 0, 1 mm
// and 30 m up) of horizontal electric dipoles and grounded wires on layered
// earths, step-off transients run through the executable, against the
// long-double quadrature of forward/hed_reference.hpp (quasi-static air) taken
// to time by the density-30 transform, the reference itself first held
// against the half-space's closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"
#include "forward/hed_reference.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/transform_state.hpp"
#include "support/closed_forms.hpp"
#include "support/log_file.hpp"
#include "support/sanitized.hpp"

namespace fs = std::filesystem;

namespace {

using cd = std::complex<double>;

// Gates: 13 from 10 us to 10 ms, four a decade, as the data file writes them.
std::vector<double> gate_times() {
  std::vector<double> t;
  for (int j = 0; j <= 12; ++j) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4e", 1e-5 * std::pow(10.0, j / 4.0));
    t.push_back(std::strtod(text, nullptr));
  }
  return t;
}

// The gate values of a forward job of one sounding (step-off, or the impulse
// response), source `source` at the origin, receiver component `rx` at
// (x, y, z), wire length 200 m.
std::vector<double> forward(int source, int rx, double x, double y, double z, const std::string& model,
                            int wave = 0) {
  const fs::path dir = make_scratch_dir("air_electric_job");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ostringstream s;
  s << std::setprecision(10) << "sounding\n"
    << source << " " << rx << "\n0 0 0 " << x << " " << y << " " << z << "\n200\n0 0 0\n"
    << (wave == kTxWaveImpulse ? "1 0" : "0 0") << "\n0 0 1.0\n";
  for (double t : gate_times()) s << std::setprecision(5) << t << " 1.0 0.03 0 0\n";
  std::ofstream(dir / "s.tem") << s.str();
  std::ofstream(dir / "job.mod") << "sounding\n1 0\n1 1 s.tem\n-1\n" << model;
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  EXPECT_EQ(run_job(dir), 0);
  std::vector<double> v;
  for (const auto& g : gates(slurp(dir / "job00001.fwr"))) v.push_back(g.second);
  fs::remove_all(dir);
  return v;
}

// The step-off transient (or impulse response) of spectrum(f) by the
// density-30 transform from 8 us to 15 ms, read at the gate times by six-point
// Lagrange interpolation in ln t of the values (the transient may change sign).
template <class Spectrum>
std::vector<double> transient(Spectrum&& spectrum, int wave = kTxWaveStep) {
  TTRANSFORMSTATE T{};
  T.TxWaveCode = wave;
  double eps = 1e-6;
  int err = -9;
  TRANSCS(
      T, 8e-6, 0.015, [&](cd& v, double f, int, int, bool&) { v = spectrum(f); }, eps,
      wave == kTxWaveStep ? 0 : 1, 30, true, false, err);
  // The impulse's spectrum keeps the filter's high-frequency end from meeting
  // the tolerance at the first time, 8 us (code 5).
  EXPECT_TRUE(err == 0 || (wave != kTxWaveStep && err == 5)) << err;
  const auto& tt = T.CosSin.TransientTimes;
  const auto& tv = T.CosSin.TransientValues;
  const int n = T.CosSin.TransientN;
  std::vector<double> out;
  for (double t : gate_times()) {
    int k = 2;
    while (k + 4 < n && tt[k + 1] < t) ++k;
    double s = 0.0;
    for (int a = k - 2; a <= k + 3; ++a) {
      double w = 1.0;
      for (int b = k - 2; b <= k + 3; ++b)
        if (b != a) w *= std::log(t / tt[b]) / std::log(tt[a] / tt[b]);
      s += w * tv[a];
    }
    out.push_back(s);
  }
  return out;
}

// Frequency data: the parts of Ex, Ey, Ez (receiver types 4, 5, 6) of source
// type `source` at the origin (wires `length` long) and the receiver at
// (x, y, z), at each of `freqs`, from one forward job: [frequency][component].
std::vector<std::array<cd, 3>> fem_forward(int source, double x, double y, double z, const std::string& model,
                                           const std::vector<double>& freqs, double length = 200.0) {
  const fs::path dir = make_scratch_dir("air_electric_fem_job");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ostringstream s;
  s << std::setprecision(10) << "sounding\n0 0 0 " << x << " " << y << " " << z << "\n"
    << length << " " << length << "\n0 0\n0\n";
  for (double f : freqs)
    for (int rx = 4; rx <= 6; ++rx)
      for (int part = 3; part <= 4; ++part)
        s << f << " 1e-8 0.03 " << part << " 0 " << source << " " << rx << "\n";
  std::ofstream(dir / "s.fem") << s.str();
  std::ofstream(dir / "job.mod") << "sounding\n1 0\n1 1 s.fem\n-1\n" << model;
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  EXPECT_EQ(run_job(dir), 0);
  std::vector<double> v;
  for (const std::string& l : test_support::lines(slurp(dir / "job00001.fwr"))) {
    const std::vector<double> n = numbers(l);
    if (n.size() == 7 && (n[3] == 3.0 || n[3] == 4.0)) v.push_back(n[1]);
  }
  fs::remove_all(dir);
  std::vector<std::array<cd, 3>> out(freqs.size());
  EXPECT_EQ(v.size(), 6 * freqs.size());
  for (std::size_t i = 0; i < freqs.size() && 6 * i + 5 < v.size(); ++i)
    for (int c = 0; c < 3; ++c) out[i][c] = cd(v[6 * i + 2 * c], v[6 * i + 2 * c + 1]);
  return out;
}

const std::vector<double> kHeights = {0.0, -1e-3, -30.0};

// Reference spectra of the x dipole (wire false) or the 200 m x wire at
// (x, y) for the heights (the three above unless given), cached by frequency.
struct Spectra {
  std::vector<href::Layer> earth;
  bool wire;
  double x, y;
  int nodes = 10;
  std::map<double, std::vector<href::Field>> at;
  std::vector<double> heights = kHeights;
  const std::vector<href::Field>& operator()(double f) {
    auto it = at.find(f);
    if (it != at.end()) return it->second;
    return at[f] = wire ? href::wire_air_field(earth, f, 200.0, x, y, heights, nodes)
                        : href::hed_air_field(earth, f, x, y, heights);
  }
};

cd component(const href::Field& e, int rx) { return rx == 4 ? e.ex : rx == 5 ? e.ey : e.ez; }

// The reference transient of component rx (4, 5, 6) at height k.
std::vector<double> reference(Spectra& S, int rx, std::size_t k, int wave = kTxWaveStep) {
  return transient([&](double f) { return component(S(f)[k], rx); }, wave);
}

// The reference against the half-space (50 ohm-m): in the frequency domain
// the surface Ex of the dipole, [3 cos^2 - 2 + (1 + ikr) e^{-ikr}] / (2 pi sigma r^3),
// Ey = 3 x y / (2 pi sigma r^5) at every frequency, and at 1 mHz the
// direct-current dipole's Ex and Ez 30 m up; in time the step-off of the
// dipole's and the 200 m wire's surface Ex against their closed forms (which
// also holds the wire's 10 nodes and the transform).
TEST(AirElectricJob, ReferenceHoldsTheHalfSpace) {
  const double sigma = 0.02, pi = std::acos(-1.0);
  const std::vector<href::Layer> earth = {{sigma, 0.0}};
  for (double f : {1.0, 1e2, 1e4, 1e5})
    for (const auto& xy : {std::pair{0.0, 150.0}, std::pair{150.0, 0.0}, std::pair{90.0, 120.0}}) {
      const double x = xy.first, y = xy.second, r = 150.0, c = x / r;
      SCOPED_TRACE(std::to_string(f) + " Hz at " + std::to_string(x) + ", " + std::to_string(y));
      const auto v = href::hed_air_field(earth, f, x, y, {0.0});
      const cd k = std::sqrt(cd(0.0, -2.0 * pi * f * 4e-7 * pi * sigma)), i(0.0, 1.0);
      const cd ex = (3.0 * c * c - 2.0 + (1.0 + i * k * r) * std::exp(-i * k * r)) /
                    (2.0 * pi * sigma * r * r * r);
      EXPECT_LT(std::abs(v[0].ex - ex), 1e-8 * std::abs(ex));
      const double ey = 3.0 * x * y / (2.0 * pi * sigma * std::pow(r, 5));
      EXPECT_LT(std::abs(v[0].ey - ey), 1e-8 * std::abs(ex));
    }
  const double x = 150.0, y = 60.0, z = -30.0, R = std::sqrt(x * x + y * y + z * z), R5 = std::pow(R, 5);
  const auto dc = href::hed_air_field(earth, 1e-3, x, y, {z});
  const double exdc = (3.0 * x * x - R * R) / (2.0 * pi * sigma * R5),
               ezdc = 3.0 * x * z / (2.0 * pi * sigma * R5);
  EXPECT_NEAR(dc[0].ex.real(), exdc, 1e-6 * std::abs(exdc));
  EXPECT_NEAR(dc[0].ez.real(), ezdc, 1e-6 * std::abs(ezdc));
  for (bool wire : {false, true}) {
    Spectra S{earth, wire, 0.0, 150.0, 10, {}};
    const std::vector<double> got = reference(S, 4, 0), t = gate_times();
    for (std::size_t j = 0; j < t.size(); ++j) {
      const double want = wire ? -closed_forms::wire_ex_off(t[j], 200.0, 0.0, 150.0, sigma)
                               : -closed_forms::hed_ex_off(t[j], 150.0, sigma);
      EXPECT_LT(std::abs(got[j] / want - 1.0), 1e-5) << wire << " " << t[j];
    }
  }
}

// One receiver position of the x source and the components measured there,
// each with its bound: a gate passes within `rel` of the reference's value or
// within `of_peak` of the sounding's largest reference value.
struct Bound {
  int rx;
  double rel, of_peak;
};
struct Row {
  bool wire;
  double x, y;
  std::vector<Bound> bounds;
  std::vector<std::size_t> heights = {0, 1, 2};
  bool impulse = false;  // the impulse response instead of the step-off
};

// Each row at z = 0, 1 mm and 30 m up, step-off from 10 us to 10 ms, for the x
// source (type 4 or 8) and the y source (5 or 9) at the receiver turned by 90
// degrees about it (the y source's Ex, Ey, Ez there are -Ey, Ex, Ez of the x
// source at the row's receiver, the reference's).
void check_rows(const std::vector<href::Layer>& earth, const std::string& model,
                const std::vector<Row>& rows) {
  std::map<std::pair<double, double>, Spectra> spectra;  // by receiver; one source kind per call
  for (const Row& row : rows) {
    Spectra& S =
        spectra.try_emplace({row.x, row.y}, Spectra{earth, row.wire, row.x, row.y, 10, {}}).first->second;
    for (const Bound& b : row.bounds)
      for (std::size_t k : row.heights) {
        const std::vector<double> want = reference(S, b.rx, k, row.impulse ? kTxWaveImpulse : kTxWaveStep);
        double peak = 0.0;
        for (double w : want) peak = std::max(peak, std::abs(w));
        for (int turned = 0; turned < 2; ++turned) {
          const int source = (row.wire ? 8 : 4) + turned;
          const double x = turned ? -row.y : row.x, y = turned ? row.x : row.y;
          const int rx = turned ? (b.rx == 4 ? 5 : b.rx == 5 ? 4 : 6) : b.rx;
          const double sign = turned && b.rx == 5 ? -1.0 : 1.0;
          SCOPED_TRACE("type " + std::to_string(source) + " rx " + std::to_string(rx) + " at " +
                       std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(kHeights[k]));
          const std::vector<double> got = forward(source, rx, x, y, kHeights[k], model,
                                                  row.impulse ? kTxWaveImpulse : kTxWaveStep);
          ASSERT_EQ(got.size(), want.size());
          for (std::size_t j = 0; j < got.size(); ++j) {
            const double e = std::abs(sign * got[j] - want[j]);
            EXPECT_TRUE(e <= b.rel * std::abs(want[j]) || e <= b.of_peak * peak)
                << gate_times()[j] << ": " << sign * got[j] << " against " << want[j] << " (peak " << peak
                << ")";
          }
        }
      }
  }
}

const std::vector<href::Layer> kThreeLayers = {{0.02, 40.0}, {0.1, 60.0}, {0.001, 0.0}};
const std::string kThreeLayersModel = "3 0 0 0\n50 -1\n10 -1\n1000 -1\n40 -1\n60 -1\n-1 -1\n-1 -1\n";

// Dipoles (types 4, 5) over 50 ohm-m 40 m / 10 ohm-m 60 m / 1000 ohm-m at 150 m
// broadside, inline and oblique. Ex within 1e-4 per gate (2.5e-5 at worst; the
// four-point resampling of the density-14 transform erred by 4.6e-4 at
// 0.18 ms broadside); inline on the ground Ex passes through zero at 25 us
// and Ey at 0.13 ms: there 2.5e-5 and 4.2e-6 of the peak (the four-point rule
// 7e-3 and 8.7e-4). Ez within 1e-4 per gate (5.3e-5), where its gates from 1 ms,
// 1e-6 of its peak, erred by 9.4e-3 (its static part in the filter's kernel,
// the density-14 transform); its impulse within 1e-3 per gate (7.2e-4 on the
// ground at 1.8 ms, 1.3e-1 before).
TEST(AirElectricJob, DipolesOnAndAboveThreeLayers) {
  check_rows(kThreeLayers, kThreeLayersModel,
             {{false, 0.0, 150.0, {{4, 1e-4, 0.0}}},
              {false, 150.0, 0.0, {{4, 1e-4, 5e-5}, {6, 1e-4, 0.0}}},
              {false, 90.0, 120.0, {{4, 1e-4, 0.0}, {5, 0.0, 5e-5}, {6, 1e-4, 0.0}}},
              {false, 90.0, 120.0, {{6, 1e-3, 0.0}}, {0, 1, 2}, true}});
}

// A 200 m grounded wire (types 8, 9), the surface survey broadside at
// 150 m and 141.25 m (halfway between two radii of the transform's grid): Ex
// within 1e-4 per gate (3.4e-5 and 5.7e-5; the four-point rule 3.2e-4 and
// 2.9e-4, and on the half-space 1.06e-4 at 141.25 m; the density-30 transform
// 4.2e-5 at 141.25 m, the read between radii).
TEST(AirElectricJob, WireBroadsideOverThreeLayers) {
  check_rows(kThreeLayers, kThreeLayersModel,
             {{true, 0.0, 150.0, {{4, 1e-4, 0.0}}}, {true, 0.0, 141.2538, {{4, 1e-4, 0.0}}}});
}

// The wire inline, 150 m beyond its end: Ex 30 m up within 1e-4 per gate
// (3.8e-5), Ez within 1e-4 per gate (1.7e-5; 4.3e-4 at 10 ms with the
// eight-point read, 2.2e-3 before). On the ground Ex passes through zero at
// 33 us: within 2e-4 of the peak (7.7e-5 at 31.6 us, 8.1e-5 at 56 us, where
// the density-30 transform is 3e-6 away: the spectrum's error; the six-point
// refinement in logs on every window of one sign erred by 1.8e-3 at 56 us,
// the four-point one 4.8e-4).
TEST(AirElectricJob, WireInlineOverThreeLayers) {
  if (test_support::kSanitizerBuild) GTEST_SKIP() << "sanitizer build: the broadside wire covers the road";
  check_rows(kThreeLayers, kThreeLayersModel,
             {{true, 250.0, 0.0, {{4, 1e-4, 0.0}}, {2}},
              {true, 250.0, 0.0, {{4, 0.0, 2e-4}}, {0, 1}},
              {true, 250.0, 0.0, {{6, 1e-4, 0.0}}}});
}

// The wire oblique: Ex within 1e-4 per gate (3.9e-5), Ey within 2e-5 of its
// peak (1.4e-5; it passes through zero), Ez within 1e-4 per gate (3.0e-5;
// 3.7e-3 at 10 ms before).
TEST(AirElectricJob, WireObliqueOverThreeLayers) {
  if (test_support::kSanitizerBuild) GTEST_SKIP() << "sanitizer build: the broadside wire covers the road";
  check_rows(kThreeLayers, kThreeLayersModel,
             {{true, 150.0, 120.0, {{4, 1e-4, 0.0}, {5, 0.0, 2e-5}, {6, 1e-4, 0.0}}}});
}

// The impulse responses of the dipole's and the 200 m wire's Ex at 150 m
// broadside over 1 ohm-m: every gate within 1e-4 of its value or `ofPeak` of
// the sounding's peak. The early gates rang: on the ground 1.8e-1 of the peak at
// 10 us and 3.2e-3 at 0.1 ms (the wire 1.7e-2 at 18 us, and 1.2e-3 at 1 ms),
// the dipole 30 m up 1.4e-4 at 10 us. The TE term's transform is (|k| r)^2
// times the surface field, which the filter's error outgrew at high
// frequencies (now a half-space's share in closed form), and the filter did
// not resolve the air's branch point (now a quasi-static air).
void check_impulse(bool wire, double z, const std::vector<double>& want, double ofPeak = 1e-5) {
  SCOPED_TRACE(std::string(wire ? "wire" : "dipole") + " at z = " + std::to_string(z));
  const std::vector<double> got = forward(wire ? 8 : 4, 4, 0.0, 150.0, z, "1 0 0 0\n1 -1\n", kTxWaveImpulse);
  ASSERT_EQ(got.size(), want.size());
  double peak = 0.0;
  for (double w : want) peak = std::max(peak, std::abs(w));
  for (std::size_t j = 0; j < got.size(); ++j)
    EXPECT_LE(std::abs(got[j] - want[j]), std::max(1e-4 * std::abs(want[j]), ofPeak * peak))
        << gate_times()[j] << ": " << got[j] << " against " << want[j] << " (peak " << peak << ")";
}

// On the ground against the closed forms, zero to all orders before about
// 0.2 ms (the surface field's instantaneous part is a delta at t = 0): within
// 1e-6 of the peak, 6e-6 per gate from 0.56 ms.
TEST(AirElectricJob, ImpulsesOnTheGround) {
  for (bool wire : {false, true}) {
    std::vector<double> want;
    for (double t : gate_times())
      want.push_back(wire ? closed_forms::wire_ex_impulse(t, 200.0, 0.0, 150.0, 1.0)
                          : closed_forms::hed_ex_impulse(t, 150.0, 1.0));
    check_impulse(wire, 0.0, want);
  }
}

// 1 mm and 30 m up against the reference. 1 mm up the field departs from the
// surface's by a term linear in the height (the reference 1, 3, 10 and 15 mm up
// in proportion: 7.9e-2 of the peak at 10 us, 2e-4 of the step-off), so the
// surface's closed form is no reference there. 1 mm up within 1e-4 of the
// peak: the dipole 4.5e-5 at 10 us, the wire 2.7e-5 (3.2e-2 and 3.8e-2 with
// the TE part's half-space left to the filter). 30 m up: within 2.1e-6 of the peak, the wire 9.0e-5
// per gate at 5.6 ms (its reference by 6 nodes along the wire, within 2e-6 of
// the peak of 10 nodes).
TEST(AirElectricJob, ImpulsesAboveTheGround) {
  for (bool wire : {false, true}) {
    if (wire && test_support::kSanitizerBuild) continue;  // the reference's cost; the dipole covers the road
    const std::vector<double> heights = {-1e-3, -30.0};
    Spectra S{{{1.0, 0.0}}, wire, 0.0, 150.0, 6, {}, heights};
    for (std::size_t k = 0; k < heights.size(); ++k)
      check_impulse(wire, heights[k], transient([&](double f) { return S(f)[k].ex; }, kTxWaveImpulse),
                    k == 0 ? 1e-4 : 1e-5);
  }
}

// The half-space: the dipole's Ex and Ez within 1e-4 per gate (Ey is the same
// at every frequency and its step-off 0): Ez 3.1e-5 (3.1e-4 at 10 ms with the
// read between the filter's radii).
// There the run ended (error 5 of the Hankel filter): the air-charge forms took
// the air's k0^2 of the frequency before, and at a lower one their
// exp(-(u0 - lambda) d) overflowed.
TEST(AirElectricJob, DipoleOverAHalfSpace) {
  check_rows({{0.02, 0.0}}, "1 0 0 0\n50 -1\n", {{false, 90.0, 120.0, {{4, 1e-4, 0.0}, {6, 1e-4, 0.0}}}});
}

const std::vector<href::Layer> kTwoLayers = {{0.02, 40.0}, {0.1, 0.0}};
const std::string kTwoLayersModel = "2 0 0 0\n50 -1\n10 -1\n40 -1\n-1 -1\n";

// Frequency data, 1 Hz to 1 kHz, on two and three layers at radii between the
// transform's grid radii (150 m lies between 125.9 and 158.5 m, 141.25 m
// halfway): every part of Ex, Ey and Ez of types 4, 5, 8 and 9 at z = 0, 1 mm
// and 30 m up within 1e-4 of its magnitude or 1e-5 of the field's modulus |E|
// (the y source at the receiver turned by 90 degrees, as in check_rows).
// Measured by that bound 5.2e-5 at worst (dipoles) and 8.4e-5 (wires), where
// the read between radii and the fast pair on the ground gave 4.4e-4 (the
// dipole's Ez 30 m up, 5.2e-3 of its real part) and 4.8e-4 (the wire's Ex on
// the ground). Every part holds 1e-4 of its own magnitude but the wire's
// Ez quadrature part on the ground at 1 kHz (4.1 % and 0.44 % of |E|: 2e-4
// and 1.9e-3 of it, 8.4e-6 of |E|) and the broadside wire's Ey and Ez (zero).
// Not 10 kHz: there the program, with the air's permittivity, departs from
// this quasi-static reference by about (k0 r)^2 (9.8e-4 at 150 m; measured
// 8.3e-4 of the half-space's surface Ex, alike on 50 and 5 ohm-m).
TEST(AirElectricJob, FrequencyFieldsBetweenTheGridRadii) {
  const std::vector<double> freqs = {1.0, 10.0, 100.0, 1e3};
  struct Case {
    const std::vector<href::Layer>* earth;
    const std::string* model;
    bool wire;
    double x, y;
  };
  const std::vector<Case> cases = {{&kTwoLayers, &kTwoLayersModel, false, 90.0, 120.0},
                                   {&kThreeLayers, &kThreeLayersModel, false, 90.0, 120.0},
                                   {&kThreeLayers, &kThreeLayersModel, false, 0.0, 141.2538},
                                   {&kTwoLayers, &kTwoLayersModel, true, 150.0, 120.0},
                                   {&kThreeLayers, &kThreeLayersModel, true, 0.0, 141.2538},
                                   {&kThreeLayers, &kThreeLayersModel, true, 150.0, 120.0}};
  for (const Case& c : cases) {
    Spectra S{*c.earth, c.wire, c.x, c.y, 10, {}};
    for (std::size_t k = 0; k < kHeights.size(); ++k)
      for (int turned = 0; turned < 2; ++turned) {
        const int source = (c.wire ? 8 : 4) + turned;
        const double x = turned ? -c.y : c.x, y = turned ? c.x : c.y;
        SCOPED_TRACE("type " + std::to_string(source) + " at " + std::to_string(x) + ", " +
                     std::to_string(y) + ", " + std::to_string(kHeights[k]) + " over " +
                     std::to_string(c.earth->size()) + " layers");
        const std::vector<std::array<cd, 3>> got = fem_forward(source, x, y, kHeights[k], *c.model, freqs);
        for (std::size_t i = 0; i < freqs.size(); ++i) {
          const href::Field& e = S(freqs[i])[k];
          // The y source's Ex, Ey, Ez are -Ey, Ex, Ez of the x source.
          const cd want[3] = {turned ? -e.ey : e.ex, turned ? e.ex : e.ey, e.ez};
          const double mod = std::sqrt(std::norm(want[0]) + std::norm(want[1]) + std::norm(want[2]));
          for (int m = 0; m < 3; ++m) {
            const double parts[2][2] = {{got[i][m].real(), want[m].real()},
                                        {got[i][m].imag(), want[m].imag()}};
            for (const auto& p : parts)
              EXPECT_LE(std::abs(p[0] - p[1]), std::max(1e-4 * std::abs(p[1]), 1e-5 * mod))
                  << freqs[i] << " Hz, rx " << 4 + m << ": " << p[0] << " against " << p[1] << " (|E| " << mod
                  << ")";
          }
        }
      }
  }
}

// High induction numbers on the ground, where the air's wave still leaves the
// quasi-static closed form within 1e-5 ((k0 r)^2 at 15 m, 10 kHz), on
// 0.5 ohm-m against the half-space's closed forms: the dipole's Ex and Ey at
// (9, 12) m, r/delta 1.3 to 4.2, within 2e-5 (the fast pair without the
// quadrature: 3.4e-4 at 10 kHz; now 7.2e-6); a 20 m wire's Ex at (25, 18) m,
// the dipoles' closed forms summed along it, r/delta 0.8 and 2.4, within 1e-4
// (6.2e-4 before at 1 kHz; now 4.4e-5; at 3 and 10 kHz 1.7e-4 and 2.1e-4,
// the twelve-point read between radii of a field varying on the skin depth).
TEST(AirElectricJob, SurfaceSourcesAtHighInductionNumbers) {
  const double sigma = 2.0, pi = std::acos(-1.0);
  auto dipole_ex = [&](double f, double x, double y) {
    const double r = std::hypot(x, y), c = x / r;
    const cd k = std::sqrt(cd(0.0, -2.0 * pi * f * 4e-7 * pi * sigma)), j(0.0, 1.0);
    return (3.0 * c * c - 2.0 + (1.0 + j * k * r) * std::exp(-j * k * r)) / (2.0 * pi * sigma * r * r * r);
  };
  const std::vector<double> freqs = {1e3, 3e3, 1e4};
  const std::vector<std::array<cd, 3>> got = fem_forward(4, 9.0, 12.0, 0.0, "1 0 0 0\n0.5 -1\n", freqs);
  ASSERT_EQ(got.size(), freqs.size());
  const double ey = 3.0 * 9.0 * 12.0 / (2.0 * pi * sigma * std::pow(15.0, 5));
  for (std::size_t i = 0; i < freqs.size(); ++i) {
    const cd ex = dipole_ex(freqs[i], 9.0, 12.0);
    EXPECT_LT(std::abs(got[i][0] - ex), 2e-5 * std::abs(ex))
        << freqs[i] << " Hz: " << got[i][0] << " against " << ex;
    EXPECT_LT(std::abs(got[i][1] - ey), 2e-5 * std::abs(ey))
        << freqs[i] << " Hz: " << got[i][1] << " against " << ey;
  }
  // The wire from (-10, 0) to (10, 0) m: 20 panels of 20 Gauss points.
  const std::vector<double> wireFreqs = {1e2, 1e3};
  const std::vector<std::array<cd, 3>> wire = fem_forward(8, 25.0, 18.0, 0.0, "1 0 0 0\n0.5 -1\n", wireFreqs,
                                                          20.0);
  ASSERT_EQ(wire.size(), wireFreqs.size());
  for (std::size_t i = 0; i < wireFreqs.size(); ++i) {
    cd ex = 0.0;
    for (int p = 0; p < 20; ++p)
      for (const auto& node : href::gauss_rule(20)) {
        const double x = -10.0 + p + 0.5 * (1.0 + static_cast<double>(node.first));
        ex += 0.5 * static_cast<double>(node.second) * dipole_ex(wireFreqs[i], 25.0 - x, 18.0);
      }
    EXPECT_LT(std::abs(wire[i][0] - ex), 1e-4 * std::abs(ex))
        << wireFreqs[i] << " Hz: " << wire[i][0] << " against " << ex;
  }
}

}  // namespace
