// IP time transform: the space-frequency table's edges and frequency list, the
// gate rules on a spline of a closed-form step response against an
// absolute-time superposition of its edges, the exact window integral, and a
// Cole-Cole half-space against its closed-form decay.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/ip_gates.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mipfrequency2time.hpp"
#include "electrical/mipspacefrequencyresponse.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/mclassicnumerics.hpp"
#include "support/fatal_message.hpp"
#include "support/threads.hpp"

namespace {

using namespace MIPSPACEFREQUENCYRESPONSE;
constexpr double kTwoPi = 6.283185307179586;

TEST(IpTable, RadiusRowsAndColumns) {
  struct Case {
    double rmin, rmax;
    int mlow, rows, err;
  };
  // The range widened by 10^0.4 on each side.
  const Case cases[] = {{1.0, 100.0, -4, 29, 0},
                        {2.0, 300.0, 0, 30, 0},
                        {1e-4, 100.0, -40, 65, 1},
                        {1.0, 1e6, -4, 65, 2},
                        {1e-4, 1e6, -40, 101, 2}};
  for (const Case& c : cases) {
    int mlow = 0, mhigh = 0, err = -1;
    radius_rows(c.rmin, c.rmax, mlow, mhigh, err);
    EXPECT_EQ(mlow, c.mlow) << c.rmin;
    EXPECT_EQ(mhigh - mlow + 1, c.rows) << c.rmin << " " << c.rmax;
    EXPECT_EQ(err, c.err) << c.rmin << " " << c.rmax;
  }

  dc_sets::reset();
  const int set = dc_sets::add(22, 0, {{1.0, 100.0, 2.0, 50.0, 0, 0, 0, 0}});
  MDATA::Dat.SetPar(1, set) = 272;
  // Filter 10 over 2 pi [TMin, TMax] / 10^0.4 .. * 10^0.4 = 10^(-5/10) .. 10^(29/10): N1 -5, N2 30.
  MDATA::Dat.SetPar(6, set) = std::pow(10.0, -0.1) / kTwoPi;
  MDATA::Dat.SetPar(7, set) = std::pow(10.0, 2.5) / kTwoPi;
  TIPRECORD R;
  int errR = -1, errF = -1;
  MIPSPACEFREQUENCYRESPONSEALLOCATEARRAYS(R, errR, errF, set, set, set, nullptr, 10);
  EXPECT_EQ(errR, 0);
  EXPECT_EQ(errF, 0);
  EXPECT_EQ(R.ColLow, -105);
  EXPECT_EQ(R.ColHigh, 231);
  EXPECT_EQ(R.SFDCIndex, 231);
  EXPECT_EQ(R.NRows, 58);  // the 29 radii of the lattice and their shifts
  EXPECT_EQ(R.mIPsfMatrix.size(), 58u * 337u);
  EXPECT_TRUE(R.ColumnFlagsAllocated);

  // Source type 274: the four-column pair table, the flags released, DCIndex kept.
  MDATA::Dat.SetPar(1, set) = 274;
  MIPSPACEFREQUENCYRESPONSEALLOCATEARRAYS(R, errR, errF, set, set, set, nullptr, 10);
  EXPECT_EQ(R.SFPairMatrix.size(), 58u * 4u);
  EXPECT_FALSE(R.ColumnFlagsAllocated);
  EXPECT_TRUE(R.SFColumnReady.empty());
  EXPECT_EQ(R.SFDCIndex, 231);
  MEMINV::MEMINVRELEASE();
}

TEST(IpTable, FrequencyList) {
  dc_sets::reset();
  const std::vector<double> f = {1.0, 100.0, 10.0, 10.005, 10.02, 0.0};
  std::vector<dc_sets::TROW> rows(f.size(), dc_sets::TROW{1, 2, 3, 4, 0, 0, 0, 0});
  const int set = dc_sets::add(22, 0, rows);
  for (std::size_t i = 0; i < f.size(); ++i) MEMINV::DataTable(static_cast<int>(i) + 1, 1) = f[i];
  std::vector<double> list;
  MIPSPACEFREQUENCYRESPONSEFREQUENCYIDENTIFIER(set, set, list);
  EXPECT_EQ(list, (std::vector<double>{1.0, 10.0, 10.02, 100.0}));
  const std::vector<double> pos = {1, 4, 2, 2, 3, 0};
  for (std::size_t i = 0; i < f.size(); ++i)
    EXPECT_EQ(MEMINV::DataTable(static_cast<int>(i) + 1, 11), pos[i]);
  MEMINV::MEMINVRELEASE();
}

// S(t) = 1 - 0.3 exp(-t/tau) on 50 knots of the density-10 grid from 1e-5 s to 0.8 s.
struct ClosedSpline {
  static constexpr double kTau = 0.01;
  static double S(double t) { return 1.0 - 0.3 * std::exp(-t / kTau); }
  static double integral(double a, double b) {  // of S over [a, b]
    return (b - a) + 0.3 * kTau * (std::exp(-b / kTau) - std::exp(-a / kTau));
  }
  std::vector<double> x, y, b, c, d;
  ip_gates::TSPLINEVIEW view;
  explicit ClosedSpline(int n = 50, int X = -42) {
    for (int k = 1; k <= n; ++k) {
      x.push_back(std::pow(10.0, (X + k - 1) / 10.0) / kTwoPi);
      y.push_back(S(x.back()));
    }
    b.resize(n), c.resize(n), d.resize(n);
    MCLASSICNUMERICS::NATURALSPLINEDOUBLE(x, y, b, c, d);
    view = {x.data(), y.data(), b.data(), c.data(), d.data(), n, 10, X, true};
  }
};

// The gate of a wave by superposing, on the absolute time axis, the response
// R(tau) = DC - S(tau) (DC for tau <= 0) of every switch-on (+A) and switch-off
// (-A) of the measured subwave and those before it, each measured subwave
// taken with the sign of its current and the sum over |A| of the measured ones.
double superposed_gate(const MDATA::TIPWAVE& w, double DC, double t, const ClosedSpline& s, double open = 0,
                       double close = 0) {
  const int j0 = ip_gates::first_measured_subwave(w.WaveType);
  const bool from_on = ip_gates::counts_from_switch_on(w.WaveType);
  // On the spline itself (its values and integrals are checked apart), so
  // that only the edge sums are compared.
  auto R = [&](double tau, double a, double b) {
    if (tau <= 0.0) return DC;
    if (close <= open) return DC - ip_gates::value(s.view, tau);
    return DC - ip_gates::integral(s.view, a, b) / (b - a);
  };
  double sum = 0.0, norm = 0.0;
  double start = 0.0;  // switch-on time of subwave m
  std::vector<double> on_at;
  for (const auto& sw : w.SubWaves) {
    on_at.push_back(start);
    start += sw.OnTime + sw.OffTime;
  }
  for (int j = j0; j <= w.NSubWaves; ++j) {
    const auto& sj = w.SubWaves[static_cast<std::size_t>(j - 1)];
    const double T = on_at[static_cast<std::size_t>(j - 1)] + (from_on ? 0.0 : sj.OnTime) + t;
    const double sg = sj.Amplitude > 0 ? 1.0 : -1.0;
    norm += std::abs(sj.Amplitude);
    for (int i = 1; i <= j; ++i) {
      const auto& si = w.SubWaves[static_cast<std::size_t>(i - 1)];
      const double on = on_at[static_cast<std::size_t>(i - 1)], off = on + si.OnTime;
      sum += sg * si.Amplitude *
             (R(T - off, T - off - t + open, T - off - t + close) -
              R(T - on, T - on - t + open, T - on - t + close));
    }
  }
  return sum / norm;
}

// A wave of subwaves (on-time, off-time, amplitude) and primary window [vp0, vp1].
MDATA::TIPWAVE wave(int type, std::vector<std::array<double, 3>> subwaves, double vp0 = 0.003,
                    double vp1 = 0.009) {
  MDATA::TIPWAVE w;
  w.WaveType = type;
  w.NSubWaves = static_cast<int>(subwaves.size());
  for (const auto& s : subwaves) w.SubWaves.push_back({s[0], s[1], 0.0, s[2]});
  w.WindowStart = vp0;
  w.WindowEnd = vp1;
  return w;
}

TEST(IpGates, WaveTypesOnAClosedFormStepResponse) {
  const ClosedSpline s;
  const double DC = 1.0;
  const std::vector<double> t = {2e-4, 1e-3, 4e-3, 1.5e-2};
  const std::vector<double> open = {1e-4, 6e-4, 3e-3, 1.2e-2}, close = {3e-4, 1.4e-3, 5e-3, 1.8e-2};
  // Edge sums against the superposition on the same spline: rounding only.
  constexpr double kExact = 1e-13;
  // The spline of S on 10 knots per decade is within 2e-5 of S (knot spacing up
  // to 0.26 tau).
  constexpr double kTol = 3e-5;
  struct Case {
    const char* name;
    MDATA::TIPWAVE w;
  };
  const std::vector<Case> cases = {
      {"code 1, one subwave", wave(1, {{0.02, 0.02, 1.0}})},
      {"code 2 inside the on-time", wave(2, {{0.02, 0.02, 1.0}})},
      {"code 1, opposite polarities", wave(1, {{0.01, 0.01, 1.0}, {0.01, 0.01, -1.0}})},
      {"code 11", wave(11, {{0.01, 0.005, 2.0}, {0.01, 0.01, -2.0}}, 0.003, 0.009)},
      {"code 21", wave(21, {{0.01, 0.005, 1.0}, {0.01, 0.01, -1.0}}, 0.003, 0.009)},
      {"code 4 from subwave 2",
       wave(4, {{0.01, 0.005, 1.0}, {0.02, 0.01, -3.0}, {0.01, 0.01, 1.0}}, 0.003, 0.009)},
      {"code 42", wave(42, {{0.01, 0.005, 1.0}, {0.02, 0.01, -3.0}})},
  };
  for (bool windows : {false, true}) {
    ip_gates::TGATEWINDOWS gw;
    if (windows) gw = {true, open, close};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (windows ? " with windows" : ""));
      std::vector<double> g(t.size());
      double dc = DC;
      ip_gates::gate_values(s.view, c.w, dc, t, gw, g);
      for (std::size_t k = 0; k < t.size(); ++k)
        EXPECT_NEAR(g[k],
                    windows ? superposed_gate(c.w, DC, t[k], s, open[k], close[k])
                            : superposed_gate(c.w, DC, t[k], s),
                    kExact);
    }
  }
  // The closed forms of the simple cases.
  std::vector<double> g(t.size());
  double dc = DC;
  ip_gates::gate_values(s.view, wave(1, {{0.02, 0.02, 1.0}}), dc, t, {}, g);
  for (std::size_t k = 0; k < t.size(); ++k)
    EXPECT_NEAR(g[k], ClosedSpline::S(t[k] + 0.02) - ClosedSpline::S(t[k]), kTol);
  dc = DC;
  ip_gates::gate_values(s.view, wave(2, {{0.02, 0.02, 1.0}}), dc, t, {}, g);
  for (std::size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(g[k], ClosedSpline::S(t[k]), kTol);
  dc = DC;  // type 0 takes no windows
  ip_gates::gate_values(s.view, wave(0, {}), dc, t, {true, open, close}, g);
  for (std::size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(g[k], DC - ClosedSpline::S(t[k]), kTol);

  // P and Q: the window average of S, and for two subwaves the earlier
  // subwave's edges seen through the moved window.
  const double vp0 = 0.003, vp1 = 0.009, L = vp1 - vp0;
  auto W = [&](double a) { return ClosedSpline::integral(a, a + L) / L; };
  struct Dc {
    int code;
    double expected;
  };
  const double P = W(vp0);
  // Subwaves (on 0.01, off 0.005, +1) and (on 0.01, off 0.01, -1): the windows of
  // subwave 1 moved to subwave 2's switch-on: a = vp0 + 0.005 (off edge) and
  // vp0 + 0.015 (on edge); sgn(2) A(1) = -1, the sum over |A| = 2 (code 4:
  // from subwave 2 on, 1).
  const double Q = -((DC - W(vp0 + 0.005)) - (DC - W(vp0 + 0.015))) / 2.0;
  for (const Dc& c : {Dc{1, P + Q}, Dc{2, P + Q}, Dc{4, P + 2.0 * Q}, Dc{11, P}, Dc{21, P}, Dc{41, P},
                      Dc{22, DC}, Dc{12, DC}, Dc{42, DC}, Dc{0, DC}}) {
    double v = DC;
    ip_gates::gate_values(s.view, wave(c.code, {{0.01, 0.005, 1.0}, {0.01, 0.01, -1.0}}, vp0, vp1), v, t, {},
                          g);
    EXPECT_NEAR(v, c.expected, kTol) << c.code;
  }
}

TEST(IpGates, WindowBeforeItsEdgeCountsAsDc) {
  // Code 2, on-time 0.01 s: the gate at 0.0101 s lies 1e-4 s after the
  // switch-off, its window from 0.0099 s starts before it; that part counts DC.
  const ClosedSpline s;
  const double t = 0.0101, o = 0.0099, c = 0.0103, DC = 1.0;
  const std::vector<double> tv = {t}, ov = {o}, cv = {c};
  std::vector<double> g(1);
  double dc = DC;
  ip_gates::gate_values(s.view, wave(2, {{0.01, 0.01, 1.0}}), dc, tv, {true, ov, cv}, g);
  const double L = c - o;
  const double off = DC - ClosedSpline::integral(0.0, c - 0.01) / L;  // the part before the edge is DC
  const double on = DC - ClosedSpline::integral(o, c) / L;
  EXPECT_NEAR(g[0], off - on, 3e-5);
}

TEST(IpGates, WindowIntegralIsExact) {
  // Simpson's rule is exact for the cubic of each piece.
  const ClosedSpline s;
  auto simpson = [&](double a, double b) {
    double sum = 0.0;
    int k = ip_gates::knot(s.view, a);
    double lo = a;
    while (lo < b) {
      const double hi = std::min(b, s.x[static_cast<std::size_t>(k)]);
      const int i = k - 1;
      auto f = [&](double t) {
        const double d = t - s.x[static_cast<std::size_t>(i)];
        return s.y[i] + d * (s.b[i] + d * (s.c[i] + d * s.d[i]));
      };
      sum += (hi - lo) / 6.0 * (f(lo) + 4.0 * f(0.5 * (lo + hi)) + f(hi));
      lo = hi;
      ++k;
    }
    return sum;
  };
  const double x5 = s.x[5], x6 = s.x[6], x7 = s.x[7];
  const double ranges[][2] = {
      {x5 * 1.1, x5 * 1.2}, {x5 * 1.1, x6 * 1.1}, {x5 * 1.01, x7 * 1.05}, {2e-5, 5e-2}};
  for (const auto& r : ranges) {
    const double exact = simpson(r[0], r[1]);
    EXPECT_NEAR(ip_gates::integral(s.view, r[0], r[1]), exact, 1e-13 * std::abs(exact) + 1e-18) << r[0];
  }
}

// One DC/IP datum with three gates and a wave of type 0, no filter.
int ip_set(const std::vector<double>& gates, int waveType = 0) {
  OrgConValues::ApproxCPAtrans = 0;  // the cosine/sine transform
  dc_sets::reset();
  const int set = dc_sets::add(22, 0,
                               std::vector<dc_sets::TROW>(1 + gates.size(), {10, 20, 20, 10, 0, 0, 0, 0}));
  MDATA::Dat.DataSet[set - 1].DType = MDATA::kDTypeDCIP;
  MDATA::Dat.SetPar(1, set) = 272;
  auto& T = MEMINV::DataTable;
  T(1, 1) = 0.0;
  T(1, 9) = 2;
  T(1, 10) = 1 + static_cast<double>(gates.size());
  T(1, 12) = 0;
  T(1, 13) = 1;
  for (std::size_t g = 0; g < gates.size(); ++g) T(2 + static_cast<int>(g), 1) = gates[g];
  MDATA::TIPWAVESET& w = MDATA::Dat.IPWaveSet[set - 1];
  w.NWaves = 1;
  w.Waves = {wave(waveType, {})};
  return set;
}

// Cole-Cole resistivity rho0 [1 - m (1 - 1/(1 + (i omega tau)^c))], e^(+i omega t).
struct ColeCole {
  double rho0 = 100.0, m = 0.5, tau = 0.01, c = 0.5;
  std::complex<double> operator()(double f) const {
    const std::complex<double> iwt(0.0, kTwoPi * f * tau);
    return rho0 * (1.0 - m * (1.0 - 1.0 / (1.0 + std::pow(iwt, c))));
  }
};

TEST(IpTransform, ColeColeHalfSpaceDecay) {
  const std::vector<double> times = {1e-3, 1e-2, 5e-2};
  const int set = ip_set(times);
  const ColeCole cc;
  auto kernel = [&](std::complex<double>& v, double f, int, int, bool&) { v = cc(f); };
  std::vector<double> g(3);
  double dc = cc.rho0;
  MIPFREQUENCY2TIME::freq2time(dc, g, 1e-3 / 2.5, 5e-2 * 2.5, 1, set, 1, kernel, 10);
  EXPECT_EQ(dc, cc.rho0);
  // m e^(t/tau) erfc(sqrt(t/tau)) is 0.361789, 0.213792 and 0.116163.
  const double expected[] = {0.361789, 0.213792, 0.116163};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(g[k] / dc, expected[k], 1e-3 * expected[k]) << times[k];
    const double x = times[k] / cc.tau;
    EXPECT_NEAR(g[k] / dc, cc.m * std::exp(x) * std::erfc(std::sqrt(x)), 3.5e-4 * expected[k]);
  }

  // A kernel constant in frequency: no polarisation, gates at the filter's
  // residue (2.5e-5 of DC at density 10).
  auto flat = [](std::complex<double>& v, double, int, int, bool&) { v = 100.0; };
  MIPFREQUENCY2TIME::freq2time(dc, g, 1e-3 / 2.5, 5e-2 * 2.5, 1, set, 1, flat, 10);
  for (double x : g) EXPECT_LT(std::abs(x), 5e-5 * 100.0);

  // No gates (last row below the first): nothing written.
  MEMINV::DataTable(1, 10) = 1;
  std::vector<double> none = {-7.0};
  MIPFREQUENCY2TIME::freq2time(dc, none, 1e-3, 1e-2, 1, set, 1, kernel, 10);
  EXPECT_EQ(none[0], -7.0);

  EXPECT_EQ(test_support::fatal_message(
                [&] { MIPFREQUENCY2TIME::freq2time(dc, g, 1e-3, 1e-2, 1, set, 1, kernel, 11); }),
            "Error # -3 in TransCS in subroutine mIPFreq2Time.");
  MEMINV::MEMINVRELEASE();
}

TEST(IpTable, MergedRangesReachEveryEdgeTime) {
  // Code 2 with a 1 s on-time: the gate at 1.0005 s lies 5e-4 s after the
  // switch-off, its window opens 2e-4 s after it; both lie far below the set's
  // earliest gate time (row 6).
  const int set = ip_set({1.0005});
  MDATA::Dat.SetPar(4, set) = 10.0;
  MDATA::Dat.SetPar(5, set) = 20.0;
  MDATA::Dat.SetPar(6, set) = 1.0005;
  MDATA::Dat.SetPar(7, set) = 1.0005;
  MDATA::TIPWAVE& w = MDATA::Dat.IPWaveSet[set - 1].Waves[0];
  w = wave(2, {{1.0, 1.0, 1.0}}, 0.1, 0.9);
  w.EndTime = 2.0;
  MDATA::TGATESET& gs = MDATA::Dat.GateSet[set - 1];
  gs.FiniteGates = true;
  gs.GateOpen = {0.0, 1.0002};
  gs.GateClose = {0.0, 1.0008};
  const int other = dc_sets::add(22, 0, {{5.0, 50.0, 7.0, 40.0, 0, 0, 0, 0}});
  MDATA::Dat.SetPar(6, other) = 0.5;
  MDATA::Dat.SetPar(7, other) = 3.0;
  MERGEIPSETRANGES(set, other);
  for (int s : {set, other}) {
    EXPECT_EQ(MDATA::Dat.SetPar(4, s), 5.0);
    EXPECT_EQ(MDATA::Dat.SetPar(5, s), 50.0);
    EXPECT_NEAR(MDATA::Dat.SetPar(6, s), 2e-4, 1e-15);
    EXPECT_EQ(MDATA::Dat.SetPar(7, s), 3.0);
  }

  // A wave measuring from subwave 2 with one subwave, and one of zero current.
  w = wave(4, {{1.0, 1.0, 1.0}});
  EXPECT_EQ(test_support::fatal_message([&] { MERGEIPSETRANGES(set, set); }),
            "IP wave  1 of data set    1 has no measured subwave with a nonzero current");
  w = wave(1, {{1.0, 1.0, 0.0}});
  EXPECT_EQ(test_support::fatal_message([&] { MERGEIPSETRANGES(set, set); }),
            "IP wave  1 of data set    1 has no measured subwave with a nonzero current");
  MEMINV::MEMINVRELEASE();
}

// ---- closed-form constant-phase transform ----------------------------------

// One quadrupole: Resp(1, 1) = Z1, Resp(1, 2) = Z0; the thread's current quadrupole 1.
void cpa_kernels(std::complex<double> Z1, double Z0) {
  namespace J2 = MIP2DJACOBIAN;
  const std::vector<std::array<int, 2>> window{{1, 1}};
  J2::IP2DKernels.allocate(1, 1, 2, window);
  J2::IP2DKernels.resp(1, 1) = Z1;
  J2::IP2DKernels.resp(1, 2) = Z0;
  J2::IP2DJacobianContext().CurQuad = 1;
}

// Value of the thread's transform output at the grid time nearest t.
double cpa_value_at(double t) {
  const TCOSSINSTATE& C = CosSinState();
  for (int k = 0; k < C.TransientN; ++k)
    if (std::fabs(C.TransientTimes[static_cast<std::size_t>(k)] / t - 1.0) < 1e-9)
      return C.TransientValues[static_cast<std::size_t>(k)];
  ADD_FAILURE() << "no grid time at " << t;
  return 0.0;
}

// (1e-6 t)^beta / Gamma(1 + beta) at t = 1 ms and 1 s for phases -10, -50 and
// -200 mrad; zero phase gives the DC value itself (no 0 / 0 at beta = 0).
TEST(ConstantPhaseTransform, PowerLawStepResponse) {
  struct Case {
    double phase, ms, s;
  } cases[] = {{-0.010, 0.879601, 0.919146},
               {-0.050, 0.526192, 0.655597},
               {-0.200, 0.0759526, 0.183027},
               {0.0, 1.0, 1.0}};
  MIP2DJACOBIAN::IPJacobianMode = false;
  for (const Case& c : cases) {
    cpa_kernels(3.0 * std::polar(1.0, c.phase), 2.5);
    int status = -7;
    MIPAPPROXCPA::MIPCPATRANSCS(1, 10, 1e-3, 1.0, 2.0, status);
    EXPECT_EQ(status, 0);
    // The grid is laid in t: 10^(k/10) s from 1 ms on.
    EXPECT_NEAR(CosSinState().TransientTimes[0], 1e-3, 1e-15);
    EXPECT_NEAR(cpa_value_at(1e-3) / 2.0, c.ms, 1e-6) << c.phase;
    EXPECT_NEAR(cpa_value_at(1.0) / 2.0, c.s, 1e-6) << c.phase;
    if (c.phase == 0.0) {
      for (int k = 0; k < CosSinState().TransientN; ++k)
        EXPECT_EQ(CosSinState().TransientValues[static_cast<std::size_t>(k)], 2.0);
    }
  }
  // A negative real part folds the phase into [-pi/2, pi/2].
  cpa_kernels(-3.0 * std::polar(1.0, -0.05), 2.5);
  int status = 0;
  MIPAPPROXCPA::MIPCPATRANSCS(1, 10, 1e-3, 1.0, 2.0, status);
  EXPECT_NEAR(cpa_value_at(1e-3) / 2.0, 0.526192, 1e-6);
  // Status codes: Mode 2 and a density without a filter.
  MIPAPPROXCPA::MIPCPATRANSCS(2, 10, 1e-3, 1.0, 2.0, status);
  EXPECT_EQ(status, -1);
  MIPAPPROXCPA::MIPCPATRANSCS(1, 11, 1e-3, 1.0, 2.0, status);
  EXPECT_EQ(status, -3);
  MIP2DJACOBIAN::IP2DKernels = {};
}

TEST(ConstantPhaseTransform, DigammaValues) {
  // psi(1) = -gamma, psi(1/2) = -gamma - 2 ln 2, psi(x + 1) = psi(x) + 1/x.
  constexpr double kEuler = 0.5772156649015329;
  EXPECT_NEAR(MIPAPPROXCPA::digamma(1.0), -kEuler, 1e-13);
  EXPECT_NEAR(MIPAPPROXCPA::digamma(0.5), -kEuler - 2.0 * std::log(2.0), 1e-13);
  EXPECT_NEAR(MIPAPPROXCPA::digamma(12.25) - MIPAPPROXCPA::digamma(11.25), 1.0 / 11.25, 1e-13);
}

// The derivative form along a model parameter p: Z1(p) = Z1 + p d with
// d = D u (u the current layer's cell sum at slot 1, D the conductivity
// derivative at the last kernel index), DC(p) = Z0 + p dDC; against central
// differences of the forward form.
TEST(ConstantPhaseTransform, DerivativeFormIsTheDerivativeOfTheForwardForm) {
  namespace J2 = MIP2DJACOBIAN;
  const std::complex<double> Z1 = 3.0 * std::polar(1.0, -0.08), D(0.7, -0.2), u1(0.05, 0.11), u2(-0.01, 0.04);
  const std::complex<double> d = D * (u1 + u2);
  const double Z0 = 2.9, dDC = 0.37;
  J2::KernelFrequencyTable = {};
  J2::KernelFrequencyTable.KernelLastIndex = 4;
  auto forward = [&](double p, double t) {
    J2::IPJacobianMode = false;
    cpa_kernels(Z1 + p * d, Z0);
    int status = 0;
    MIPAPPROXCPA::MIPCPATRANSCS(1, 10, 1e-4, 10.0, Z0 + p * dDC, status);
    return cpa_value_at(t);
  };
  cpa_kernels(Z1, Z0);
  J2::TIP2DJACOBIANCONTEXT& ctx = J2::IP2DJacobianContext();
  ctx.NLay = 2;
  ctx.NPPL = 3;
  ctx.lo = 4;
  ctx.SigmaDeriv.assign(6, std::complex<double>(99.0));
  ctx.sigma_deriv(4, 2, 3) = D;
  ctx.CurLayer = 2;
  ctx.CurPar = 3;
  ctx.FirstCell = 2;
  ctx.LastCell = 3;
  ctx.CellSens = {99.0, 99.0, u1, 99.0, u2, 99.0};  // cells 1..3, slots 1..2
  J2::IPJacobianMode = true;
  int status = 0;
  MIPAPPROXCPA::MIPCPATRANSCS(1, 10, 1e-4, 10.0, dDC, status);
  std::vector<std::pair<double, double>> deriv;
  for (double t : {1e-4, 1e-2, 1.0, 10.0}) deriv.push_back({t, cpa_value_at(t)});
  const double h = 1e-4;
  for (auto [t, v] : deriv) {
    const double cd = (forward(h, t) - forward(-h, t)) / (2.0 * h);
    EXPECT_NEAR(v, cd, 1e-6 * std::max(1.0, std::fabs(cd))) << t;
  }
  J2::IPJacobianMode = false;
  ctx = {};
  J2::IP2DKernels = {};
  J2::KernelFrequencyTable = {};
}

// Through the datum's transform and its spline on the grid laid in t: the
// gates of wave type 0 are DC - S(t) of the power law, at grid times and
// between them.
TEST(ConstantPhaseTransform, GatesOfTheClosedForm) {
  const std::vector<double> times = {1e-3, 1e-2, 5e-2};
  const int set = ip_set(times);
  auto unused = [](std::complex<double>& v, double, int, int, bool&) { v = 0.0; };
  const double beta = 0.1 / 3.141592653589793;  // phase -50 mrad
  std::vector<double> g(3);
  cpa_kernels(3.0 * std::polar(1.0, -0.05), 100.0);
  OrgConValues::ApproxCPAtrans = 1;
  double dc = 100.0;
  MIPFREQUENCY2TIME::freq2time(dc, g, 1e-4, 1e-1, 1, set, 1, unused, 10);
  OrgConValues::ApproxCPAtrans = 0;
  for (int k = 0; k < 3; ++k) {
    const double S = 100.0 * std::pow(1e-6 * times[k], beta) / std::tgamma(1.0 + beta);
    // The spline between grid times: 1e-5 relative at ten points per decade.
    EXPECT_NEAR(g[k], 100.0 - S, 1e-5 * S) << k;
  }
  MIP2DJACOBIAN::IP2DKernels = {};
  MEMINV::MEMINVRELEASE();
}

TEST(IpTransform, ThreadsGiveTheGatesOfOneThread) {
  const std::vector<double> times = {1e-3, 3e-3, 1e-2, 3e-2};
  const int set = ip_set(times);
  auto gates = [&](int k) {
    ColeCole cc;
    cc.m = 0.1 + 0.01 * k;
    auto kernel = [&](std::complex<double>& v, double f, int, int, bool&) { v = cc(f); };
    std::vector<double> g(times.size());
    double dc = cc.rho0;
    MIPFREQUENCY2TIME::freq2time(dc, g, 4e-4, 8e-2, 1, set, 1, kernel, 10);
    return g;
  };
  const auto [serial, parallel] = test_support::serial_and_parallel(32, 8, gates);
  EXPECT_EQ(serial, parallel);
  MEMINV::MEMINVRELEASE();
}

}  // namespace
