// Source fields at one frequency: the distance grid read, the members against
// closed forms of a half-space, the frequency scaling, the messages, threads.
#include "forward/fem/source_fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "numerics/physical_constants.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
constexpr double kSigma = 0.01;  // half-space conductivity, S/m
constexpr cd kI(0.0, 1.0);

cd k_of(double f, double sigma = kSigma) {  // k^2 = -i omega mu0 sigma, Im k < 0
  return std::sqrt(cd(0.0, -phys::kTwoPi * f * phys::kMu0 * sigma));
}

// Hz / Hz0 of a vertical magnetic dipole on the surface of the half-space at
// offset r (transmitter and receiver on the surface, direct field included).
cd vmd_ratio(double r, double f) {
  const cd k = k_of(f), kr = k * r;
  return -2.0 / (kr * kr) *
         (9.0 - (9.0 + 9.0 * kI * kr - 4.0 * kr * kr - kI * kr * kr * kr) * std::exp(-kI * kr));
}

// Fresh records: a half-space, both change flags set, frequency scaling off.
struct Records {
  TKERNELSTATE& S = KernelState();
  TSOURCESTATE& F = SourceState();
  explicit Records(double sigma = kSigma, int rx = kernel::kHz) {
    S.NLay = 1;
    S.Sigma[1] = sigma;
    S.Epsi[1] = 1.0;
    S.MyR[1] = 1.0;
    S.TxX = S.TxY = S.TxZ = S.RxX = S.RxY = S.RxZ = 0.0;
    S.RxType = rx;
    S.PrimaryFieldFactor = 1.0;
    S.TxWires.clear();
    touch();
    F.SType = 0;
    F.FreqScaleOn = 0;
    F.FreqScale = 1.0;
    F.KernelModel = 0;
    F.TEMRespCache.Active = false;
  }
  void touch() { S.NewModel = S.NewTx = S.NewRx = 1; }
};

double rel(cd a, cd b) { return std::abs(a - b) / std::abs(b); }

TEST(SourceFieldRead, GridRadiusGivesItsValueAndTheDipoleFieldMeetsItsBound) {
  // The closed-form surface dipole Hz tabulated on the radius grid and read
  // between its radii: within 1e-3 up to r/delta = 3 (delta the skin depth).
  for (double r : {55.0, 555.0}) {
    double worst = 0.0;
    for (double f = 1.0; f <= 1e5; f *= 1.25) {
      const double delta = std::sqrt(2.0 / (phys::kTwoPi * f * phys::kMu0 * kSigma));
      if (r / delta > 3.0) break;
      double lo, hi;
      source_fields::offset_range(r, lo, hi);
      THANKELRESULTS R;
      const int n0 = hankel::first_grid_index(lo), n1 = hankel::last_grid_index(hi);
      R.HankelNR = n1 - n0 + 1;
      auto hz = [&](double x) { return -vmd_ratio(x, f) / (4.0 * phys::kPi * x * x * x); };
      for (int n = n0; n <= n1; ++n) {
        const double x = std::pow(10.0, n / 10.0);
        R.HankelRadius[n - n0] = x;
        R.HankelValue[n - n0] = hz(x);
      }
      source_fields::TGRIDREAD G;
      source_fields::prepare_read(R, r, G);
      EXPECT_EQ(G.N, source_fields::kStencil);
      cd F1, F2 = 7.0;
      TKFSPLINEFIELDS(R, G, kernel::kHz, F1, F2);
      EXPECT_EQ(F2, cd(7.0));  // one component only
      worst = std::max(worst, rel(F1, hz(r)));
      // A grid radius reads its own value.
      const double x = R.HankelRadius[4];
      source_fields::prepare_read(R, x, G);
      TKFSPLINEFIELDS(R, G, kernel::kHz, F1, F2);
      EXPECT_LT(rel(F1, R.HankelValue[4]), 1e-13);
    }
    EXPECT_LT(worst, 1e-3) << "r = " << r;
  }
}

// The range asked for holds four grid radii below and four above the distance,
// also below 1 m, where the grid's first exponent is truncated toward zero.
TEST(SourceFieldRead, RangeCentresEightRadiiOnTheDistance) {
  for (double d : {2e-4, 0.05, 0.5, 0.9, 1.0, 1.3, 2.0, 55.0, 555.0, 7e5}) {
    double lo, hi;
    source_fields::offset_range(d, lo, hi);
    const int n0 = hankel::first_grid_index(lo), n1 = hankel::last_grid_index(hi);
    THANKELRESULTS R;
    R.HankelNR = n1 - n0 + 1;
    for (int n = n0; n <= n1; ++n) R.HankelRadius[n - n0] = std::pow(10.0, n / 10.0);
    source_fields::TGRIDREAD G;
    source_fields::prepare_read(R, d, G);
    const bool edge = d < 1e-3 || d > 1e5;  // the grid's ends: fewer, off-centre radii
    EXPECT_GE(G.N, edge ? 6 : source_fields::kStencil) << d;
    if (!edge) {
      EXPECT_LE(R.HankelRadius[G.First + 3], d * (1.0 + 1e-12)) << d;
      EXPECT_GE(R.HankelRadius[G.First + 4], d * (1.0 - 1e-12)) << d;
    }
    double sum = 0.0;
    for (int j = 0; j < G.N; ++j) sum += G.Weights[j] * std::pow(R.HankelRadius[G.First + j] / d, -3.0);
    EXPECT_NEAR(sum, 1.0, 1e-9) << d;  // r^3 H = const is read exactly
  }
}

TEST(SourceFieldRead, DistancesOutsideTheLimitsAndTheGridEndTheRun) {
  const std::string limits =
      "The distance between the receiver and the transmitter is outside convolution limits in "
      "subroutine TKFCalcDistances.";
  double lo, hi;
  for (double d : {0.0, 1.5e-4, 1e6 / 1.2589, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(test_support::fatal_message([&] { source_fields::offset_range(d, lo, hi); }), limits) << d;
  EXPECT_EQ(test_support::fatal_message([&] { source_fields::offset_range(1.6e-4, lo, hi); }), "");
  EXPECT_EQ(test_support::fatal_message([&] { source_fields::offset_range(7.9e5, lo, hi); }), "");

  THANKELRESULTS R;
  R.HankelNR = 3;
  R.HankelRadius = {1.0, 1.2589254117941673, 1.5848931924611136};
  source_fields::TGRIDREAD G;
  const std::string range = "Dist outside range in subroutine TKCalcSplines.  Please report this problem";
  EXPECT_EQ(test_support::fatal_message([&] { source_fields::prepare_read(R, 0.9, G); }), range);
  EXPECT_EQ(test_support::fatal_message([&] { source_fields::prepare_read(R, 1.7, G); }), range);
  // Three radii: only the filled entries are read, whatever the table holds beyond.
  R.HankelValue = {1.0, 2.0, 3.0, 1e300};
  source_fields::prepare_read(R, 1.2589254117941673, G);
  EXPECT_EQ(G.N, 3);
  cd F1, F2;
  TKFSPLINEFIELDS(R, G, kernel::kHz, F1, F2);
  EXPECT_NEAR(F1.real(), 2.0, 1e-12);
}

TEST(SourceFields, MembersAgainstHalfSpaceClosedForms) {
  const double f = 1e3;
  {  // central loop, a = 50 m
    Records rc;
    rc.S.LoopRadius = 50.0;
    bool geom = true;
    cd F1, F2;
    TKFCLOOP(rc.S, rc.F, f, F1, F2, geom);
    EXPECT_FALSE(geom);
    const cd k = k_of(f), ka = k * 50.0;
    const cd hz = -1.0 / (k * k * 125000.0) * (3.0 - (3.0 + 3.0 * kI * ka - ka * ka) * std::exp(-kI * ka));
    EXPECT_LT(rel(hz, cd(0.0099323915, -0.00041183545)), 1e-8);
    // The stored J1 filter resolves the free-space part at the loop centre to
    // about 1e-3 (the same on every grid radius of the table).
    EXPECT_LT(rel(F1, hz), 1.5e-3);
    EXPECT_NEAR(F1.imag(), hz.imag(), 1e-4 * std::abs(hz.imag()));  // real primary left out
  }
  {  // vertical dipole at 10 m with the direct field
    Records rc;
    rc.S.RxX = 10.0;
    bool geom = true;
    cd F1, F2;
    TKFVMD(rc.S, rc.F, f, F1, F2, geom, true);
    const cd ratio = vmd_ratio(10.0, f);
    EXPECT_LT(rel(ratio, cd(1.000124650, 1.841772e-3)), 1e-8);
    EXPECT_LT(rel(F1, -ratio / (4.0 * phys::kPi * 1000.0)), 1e-4);
  }
}

// Source type 5 is the electric dipole along y. On the surface of the
// half-space its fields are those of the dipole along x (Ward & Hohmann) with
// the azimuth phi measured from y: at (x, y) = r (cos phi, sin phi)
//   Ey = [3 sin^2 - 2 + (1 + ikr) e^{-ikr}]/(2 pi sigma r^3), Ex = 3 sin cos/(2 pi sigma r^3),
//   Hz = cos [3 - (3 + 3ikr - k^2 r^2) e^{-ikr}]/(2 pi k^2 r^4).
// It used to be computed as the dipole along x.
TEST(SourceFields, ElectricDipoleAlongY) {
  const double f = 1e3, x = 30.0, y = 20.0, r = std::hypot(x, y), c = x / r, s = y / r;
  const cd k = k_of(f), ikr = kI * k * r, e = std::exp(-ikr);
  const double dc = 1.0 / (2.0 * phys::kPi * kSigma * r * r * r);
  const cd ey = (3.0 * s * s - 2.0 + (1.0 + ikr) * e) * dc, ex = 3.0 * s * c * dc;
  const cd hz = c * (3.0 - (3.0 + 3.0 * ikr + ikr * ikr) * e) / (2.0 * phys::kPi * k * k * r * r * r * r);
  for (int rx : {kernel::kEx, kernel::kEy, kernel::kHz}) {
    Records rc(kSigma, rx);
    rc.F.SType = 5;
    rc.S.RxX = x;
    rc.S.RxY = y;
    bool geom = true;
    cd F1, F2;
    TKFHED(rc.S, rc.F, f, F1, F2, geom);
    EXPECT_EQ(rc.S.RxX, x);  // the positions back in the file's frame
    EXPECT_EQ(rc.S.RxY, y);
    if (rx == kernel::kHz) {
      EXPECT_LT(rel(F1, hz), 3e-3);
      continue;
    }
    const double scale = std::abs(ey);
    EXPECT_LT(std::abs(F1 - ex), 5e-4 * scale) << rx;
    EXPECT_LT(std::abs(F2 - ey), 5e-4 * scale) << rx;
  }
}

// One member's call, the geometry it is tested in.
struct Member {
  const char* name;
  int stype;
  std::function<void(Records&)> place;
  std::function<void(Records&, double, cd&, cd&, bool&)> call;
  bool electric;  // has electric components
};

std::vector<Member> members() {
  auto offset = [](Records& r) {
    r.S.RxX = 30.0;
    r.S.RxY = 20.0;
  };
  auto wires = [](Records& r) {
    r.S.TxWires = {{-20, -20, 20, -20}, {20, -20, 20, 20}, {20, 20, -20, 20}, {-20, 20, -20, -20}};
    r.S.RxX = 60.0;
    r.S.RxY = 10.0;
    r.S.PrimaryFieldFactor = 0.0;  // the layered earth's part only (see the scaling test)
  };
  return {
      {"TKFHMD", 1,
       [offset](Records& r) {
         offset(r);
         r.S.TxZ = r.S.RxZ = -0.5;
       },
       [](Records& r, double f, cd& a, cd& b, bool& g) { TKFHMD(r.S, r.F, f, a, b, g, true); }, false},
      {"TKFVMD", 3, offset,
       [](Records& r, double f, cd& a, cd& b, bool& g) { TKFVMD(r.S, r.F, f, a, b, g, true); }, true},
      {"TKFHED", 4, offset, [](Records& r, double f, cd& a, cd& b, bool& g) { TKFHED(r.S, r.F, f, a, b, g); },
       true},
      {"TKFVED", 6,
       [offset](Records& r) {
         offset(r);
         r.S.TxZ = 10.0;
       },
       [](Records& r, double f, cd& a, cd& b, bool& g) { TKFVED(r.S, r.F, f, a, b, g); }, true},
      {"TKFSQLOOP", 7,
       [](Records& r) {
         r.S.LoopSideX = r.S.LoopSideY = 40.0;
         r.S.RxX = 60.0;
         r.S.RxY = 10.0;
         r.S.PrimaryFieldFactor = 0.0;
       },
       [](Records& r, double f, cd& a, cd& b, bool& g) { TKFSQLOOP(r.S, r.F, f, a, b, g); }, true},
      {"TKFHEDIP2", 8,
       [offset](Records& r) {
         offset(r);
         r.S.LoopSideX = 50.0;
         r.S.LoopSideY = -1.0;
       },
       [](Records& r, double f, cd& a, cd& b, bool& g) { TKFHEDIP2(r.S, r.F, f, a, b, g); }, true},
      {"TKFCLOOP", 12, [](Records& r) { r.S.LoopRadius = 50.0; },
       [](Records& r, double f, cd& a, cd& b, bool& g) { TKFCLOOP(r.S, r.F, f, a, b, g); }, false},
      {"TKFLOOP", 13,
       [](Records& r) {
         r.S.LoopRadius = 20.0;
         r.S.RxX = 60.0;
         r.S.RxY = 5.0;
       },
       [](Records& r, double f, cd& a, cd& b, bool& g) { TKFLOOP(r.S, r.F, f, a, b, g); }, true},
      {"TKFINLOOP", 14, [](Records& r) { r.S.LoopRadius = 50.0; },
       [](Records& r, double f, cd& a, cd& b, bool& g) { TKFINLOOP(r.S, r.F, f, a, b, g); }, false},
      {"TKFLINELOOP", 72, wires,
       [](Records& r, double f, cd& a, cd& b, bool& g) { TKFLINELOOP(r.S, r.F, f, a, b, g); }, true},
  };
}

struct Pair {
  cd a, b;
};

// The member's field at two frequencies (a new receiver, then a kept one).
std::vector<Pair> run(const Member& m, int rx, double scale) {
  Records r(kSigma, rx);
  r.F.SType = m.stype;
  m.place(r);
  if (scale != 1.0) {  // the scaled earth at the scaled frequency
    r.F.FreqScaleOn = 1;
    r.F.FreqScale = scale;
    r.S.Sigma[1] /= scale;
    r.S.Epsi[1] /= scale * scale;
  }
  std::vector<Pair> out;
  bool geom = true;
  for (double f : {1e3, 3e2}) {
    cd a = 0.0, b = 0.0;
    r.touch();
    m.call(r, f, a, b, geom);
    EXPECT_FALSE(geom && m.stype != 8) << m.name;
    out.push_back({a, b});
  }
  return out;
}

// The scaled earth (sigma/s, eps/s^2) at s times the frequency, electric
// components divided by s, is the unscaled earth. The air is not scaled, so its
// displacement current differs by the factor s^2: at 1 kHz that moves the fields
// by up to about 1e-5 (1e-6 for s near 1), and the magnetic field of the buried
// vertical electric dipole, which exists only through the air's admittivity, is
// left out. The wire loops are compared without their free-space part, which the
// field routine computes in a medium of 1e-5 S/m that the scaling does not scale.
TEST(SourceFields, FrequencyScalingGivesTheUnscaledField) {
  struct Scale {
    double s, tol;
  };
  for (const Scale sc : {Scale{0.8912509381337456, 3e-6}, Scale{0.01, 2e-5}}) {
    for (const Member& m : members()) {
      for (int rx : {kernel::kHx, kernel::kHz, kernel::kEx}) {
        if (rx == kernel::kEx && !m.electric) continue;
        if (rx != kernel::kHz && (m.stype == 12 || m.stype == 14)) continue;
        if (m.stype == 6 && rx != kernel::kEx) continue;
        // The wire's free-space part is computed in a medium of 1e-5 S/m, which
        // the scaling leaves as it is.
        const double tol = m.stype == 8 ? 10.0 * sc.tol : sc.tol;
        const auto plain = run(m, rx, 1.0), scaled = run(m, rx, sc.s);
        for (std::size_t j = 0; j < plain.size(); ++j) {
          const double size = std::abs(plain[j].a) + std::abs(plain[j].b);
          ASSERT_GT(size, 0.0) << m.name << " " << rx;
          EXPECT_LE(std::abs(scaled[j].a - plain[j].a), tol * size) << m.name << " " << rx;
          EXPECT_LE(std::abs(scaled[j].b - plain[j].b), tol * size) << m.name << " " << rx;
        }
      }
    }
  }
}

TEST(SourceFields, ThreadsGiveTheSerialFields) {
  auto all = [] {
    std::vector<cd> v;
    for (const Member& m : members())
      for (const Pair& p : run(m, m.electric ? kernel::kEx : kernel::kHz, 1.0)) {
        v.push_back(p.a);
        v.push_back(p.b);
      }
    return v;
  };
  const std::vector<cd> serial = all();
  constexpr int kThreads = 6;
  std::vector<std::vector<cd>> par(kThreads);
#pragma omp parallel for num_threads(kThreads) schedule(static, 1)
  for (int t = 0; t < kThreads; ++t) par[t] = all();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(par[t], serial) << t;
}

TEST(SourceFields, InLoopRingsTileTheDisc) {
  for (double a : {50.0, std::pow(10.0, 1.7), 3.3}) {  // off and on a grid radius
    Records r;
    r.S.LoopRadius = a;
    bool geom = true;
    cd F1, F2 = 5.0;
    TKFINLOOP(r.S, r.F, 1e3, F1, F2, geom);
    EXPECT_EQ(F2, cd(0.0));
    const source_fields::TRINGS& G = r.F.InLoop;
    double sum = 0.0;
    for (int k = 0; k < G.NRings; ++k) {
      EXPECT_GT(G.RingArea[k], 0.0) << a << " " << k;
      sum += G.RingArea[k];
    }
    EXPECT_NEAR(sum, a * a, 1e-12 * a * a) << a;
    EXPECT_LE(G.NRings, r.S.hankel().HankelNR);
  }
}

TEST(SourceFields, RefreshWritesTheModelsLayersAtTheTrueFrequency) {
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  MTMODID::TMODIDEXTENDED id;
  ASSERT_TRUE(MTMODID::MTMODIDINIT(id, 111));
  ASSERT_TRUE(id.FreqDependent);
  std::vector<double> pars = {100.0, 0.3, 1e-3, 0.5};
  pars.resize(static_cast<std::size_t>(id.NExtra + id.NParSec), 0.5);
  ASSERT_TRUE(MTMODID::MTMODIDUPLOAD(id, pars));
  MMODEL::TMOD mod;
  mod.ID = {id};
  MMODEL::TMOD* previous = MMODEL::Mod;
  MMODEL::Mod = &mod;
  for (double s : {1.0, 0.01}) {
    Records r;
    r.F.KernelModel = 1;
    r.F.FreqScaleOn = s == 1.0 ? 0 : 1;
    r.F.FreqScale = s;
    r.S.LoopRadius = 50.0;
    bool geom = true;
    cd F1, F2;
    TKFINLOOP(r.S, r.F, 1e3, F1, F2, geom);
    const cd sigma = MTMODID::MTMODIDCSIGMA(mod.ID[0], 1, 1e3);
    const double eps = MTMODID::MTMODIDCEPSI(mod.ID[0], 1, 1e3).real();
    EXPECT_EQ(r.S.Sigma[1], sigma / s);
    EXPECT_EQ(r.S.Epsi[1], eps / (s * s));  // the relative permittivity itself
    EXPECT_DOUBLE_EQ(r.S.Omega, phys::kTwoPi * 1e3 * s);
  }
  // A model type without frequency dependence leaves the caller's layers.
  MTMODID::TMODIDEXTENDED plain;
  ASSERT_TRUE(MTMODID::MTMODIDINIT(plain, 1));
  ASSERT_FALSE(plain.FreqDependent);
  mod.ID = {plain};
  Records r;
  r.F.KernelModel = 1;
  r.S.LoopRadius = 50.0;
  bool geom = true;
  cd F1, F2;
  TKFINLOOP(r.S, r.F, 1e3, F1, F2, geom);
  EXPECT_EQ(r.S.Sigma[1], cd(kSigma));
  EXPECT_EQ(r.S.Epsi[1], 1.0);
  MMODEL::Mod = previous;
}

TEST(SourceFields, FieldRoutineErrorsEndTheRunWithTheMembersMessage) {
  struct Case {
    int member;  // index in members()
    std::string text;
  };
  const std::vector<Member> ms = members();
  for (const Case& c :
       {Case{4, " Error in subroutine TKFSqLoop, #           1  Please report this problem"},
        Case{5, " Error in subroutine TKFHEDip2, #           1  Please report this problem"},
        Case{9, " Error in subroutine TKFLineLoop, #           1  Please report this problem"}}) {
    const Member& m = ms[static_cast<std::size_t>(c.member)];
    Records r(kSigma, kernel::kHz);
    m.place(r);
    r.S.RxX = 2e6;  // beyond the transform's distances
    bool geom = true;
    cd F1, F2;
    EXPECT_EQ(test_support::fatal_message([&] { m.call(r, 1e3, F1, F2, geom); }), c.text) << m.name;
  }
  // The tabulating members on an earth that is not a number: the transform's
  // truncation never meets its tolerance (code 5).
  const std::string report = "  Please report this problem";
  for (const Case& c : {Case{0, " Convolution error in subroutine TKFHMD, #           5" + report},
                        Case{1, " Convolution error in subroutine TKFVMD, #           5" + report},
                        Case{2, " Convolution error in subroutine TKFHED, #           5" + report},
                        Case{3, " Convolution error in subroutine TKFEMD, #           5" + report},
                        Case{6, " Convolution error in subroutine TKFCLoop, #           5"},
                        Case{7, " Convolution error in subroutine TKFLoop, #           5"},
                        Case{8, " Convolution error in subroutine TKFInLoop, #           5"}}) {
    const Member& m = ms[static_cast<std::size_t>(c.member)];
    Records r(std::numeric_limits<double>::quiet_NaN(), m.stype == 6 ? kernel::kEx : kernel::kHz);
    m.place(r);
    bool geom = true;
    cd F1, F2;
    EXPECT_EQ(test_support::fatal_message([&] { m.call(r, 1e3, F1, F2, geom); }), c.text) << m.name;
  }
}

}  // namespace
