// The finite-difference Jacobian of real soundings: jobs read by the input
// driver, derivatives of the real methods through CALCFIELDS. Half-spaces
// against the analytic derivatives of their closed forms; three-layer earths
// against Richardson-extrapolated central differences of the forward response.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "inversion/mmakeg.hpp"
#include "sparse/msmat.hpp"
#include "support/closed_forms.hpp"
#include "support/job_folder.hpp"
#include "support/sounding_files.hpp"

namespace {

namespace cf = closed_forms;
namespace snd = test_support::soundings;

constexpr double kRadius = 50.0, kSep = 20.0;

class RealJacobian : public test_support::JobFolderTest {
 protected:
  void TearDown() override {
    MSMAT::SMATDESTROY(MMAKEG::G);
    JobFolderTest::TearDown();
  }
  // G at the start model in logarithmic data and parameter space (LogData and
  // LogModel 0), dense, row-major.
  std::vector<double> jacobian(bool two_sided) {
    std::vector<double> x = mod_.ParPrior;
    const std::vector<double> d0 = forward(x);
    MSMAT::SMATCREATE(MMAKEG::G, MDATA::Dat.NDataT, mod_.NParT, "G");
    double dense = 0.0;
    bool recompute = false;
    MMAKEG::MAKEJACOBIAN({std::span<double>(&dense, 1), 1, 1}, d0, x, 0, 0, two_sided, MDATA::Dat.NDataT,
                         mod_.NParT, recompute, true, 1);
    MSMAT::SMATFINALIZE(MMAKEG::G);
    EXPECT_EQ(x, mod_.ParPrior);  // the model restored bit for bit
    std::vector<double> g(static_cast<std::size_t>(MDATA::Dat.NDataT * mod_.NParT), 0.0);
    for (int r = 0; r < MDATA::Dat.NDataT; ++r)
      for (int c = 0; c < mod_.NParT; ++c) {
        int pos = 0;
        g[static_cast<std::size_t>(r * mod_.NParT + c)] = MSMAT::SMATGETVALUE_REAL(MMAKEG::G, r, c, pos);
      }
    return g;
  }
  double at(const std::vector<double>& g, int row, int col) const {
    return g[static_cast<std::size_t>((row - 1) * mod_.NParT + col - 1)];
  }
  int first(int set) const { return MDATA::Dat.DataSet[static_cast<std::size_t>(set - 1)].IDataFirst; }
};

// MT: d ln rho_a / d ln rho = 1 and the phase does not move; central loop:
// d ln(-dhz/dt) / d ln rho tends to -1.5 at late times; coil pair at low
// induction numbers: in-phase and quadrature tend to -1.5 and -1.
TEST_F(RealJacobian, HalfSpacesAgainstTheDerivativesOfTheClosedForms) {
  const std::vector<double> mt_f = snd::log_spaced(1e-3, 1e2, 6), tem_t = snd::log_spaced(1e-5, 1e-2, 13),
                            fem_f = snd::log_spaced(10.0, 1e4, 7);
  put("a.mtd", snd::mtd(mt_f));
  put("b.tem", snd::central_loop_tem(kRadius, tem_t));
  put("c.fem", snd::hcp_fem(kSep, fem_f));
  put("job.mod", "Half-spaces\n3 0\n1 1 a.mtd\n2 1 b.tem\n3 1 c.fem\n10\n" + snd::model({100.0}) +
                     snd::model({100.0}) + snd::model({100.0}));
  input();
  for (bool two_sided : {true, false}) {
    SCOPED_TRACE(two_sided ? "central" : "forward");
    const std::vector<double> g = jacobian(two_sided);
    // Central differences against the analytic derivative; a one-sided
    // difference over the step of 2 % against the same quotient of closed-form
    // values, (v(1.02 rho) / v(rho) - 1) / 0.02.
    auto want = [&](double slope, auto value) {
      return two_sided ? slope : (value(0.01 / 1.02) / value(0.01) - 1.0) / 0.02;
    };
    for (std::size_t k = 0; k < mt_f.size(); ++k) {
      EXPECT_NEAR(at(g, first(1) + 2 * static_cast<int>(k), 1), 1.0, 1e-9) << mt_f[k];
      EXPECT_LT(std::abs(at(g, first(1) + 2 * static_cast<int>(k) + 1, 1)), 1e-12) << mt_f[k];
    }
    for (std::size_t k = 0; k < tem_t.size(); ++k) {
      const double t = tem_t[k];
      EXPECT_NEAR(
          at(g, first(2) + static_cast<int>(k), 2),
          want(cf::loop_dhz_dlnrho(t, kRadius, 0.01), [&](double s) { return cf::loop_dhz(t, kRadius, s); }),
          2e-3)
          << t;
    }
    if (two_sided) { EXPECT_NEAR(at(g, first(2) + static_cast<int>(tem_t.size()) - 1, 2), -1.5, 5e-3); }
    for (std::size_t k = 0; k < fem_f.size(); ++k) {
      const double f = fem_f[k];
      const cf::cd r = cf::hcp_ratio(0.01, kSep, f) - 1.0, dr = cf::hcp_ratio_dlnsigma(0.01, kSep, f);
      EXPECT_NEAR(
          at(g, first(3) + 2 * static_cast<int>(k), 3),
          want(-dr.real() / r.real(), [&](double s) { return (cf::hcp_ratio(s, kSep, f) - 1.0).real(); }),
          1e-3)
          << f;
      EXPECT_NEAR(at(g, first(3) + 2 * static_cast<int>(k) + 1, 3),
                  want(-dr.imag() / r.imag(), [&](double s) { return cf::hcp_ratio(s, kSep, f).imag(); }),
                  1e-3)
          << f;
    }
    // Low induction number: the quadrature goes as sigma, the in-phase as sigma^1.5.
    if (two_sided) {
      EXPECT_NEAR(at(g, first(3), 3), -1.5, 1e-2);
      EXPECT_NEAR(at(g, first(3) + 1, 3), -1.0, 1e-2);
    }
  }
}

// Three-layer earths of each method: the two-sided G equals the central
// difference of the forward response of the whole job at G's own step, and
// agrees with the derivative extrapolated (Richardson) from two smaller steps
// to 5e-4 of its row's largest entry (the truncation of the step of 2 % is of
// order 1e-4), for every entry above 1e-3 of its row's largest; the same G at
// 4 threads.
TEST_F(RealJacobian, ThreeLayerEarthsAgainstExtrapolatedDifferences) {
  put("a.tem", snd::central_loop_tem(kRadius, snd::log_spaced(1e-5, 1e-2, 13)));
  put("b.fem", snd::hcp_fem(kSep, snd::log_spaced(1e2, 1e4, 5)));
  put("c.mtd", snd::mtd(snd::log_spaced(1e-3, 1e2, 6)));
  const std::string earth = snd::model({100.0, 10.0, 300.0}, {20.0, 40.0});
  put("job.mod", "Three layers\n3 0\n1 1 a.tem\n2 1 b.fem\n3 1 c.mtd\n10\n" + earth + earth + earth);
  input();
  ASSERT_EQ(mod_.NParT, 15);
  const std::vector<double> g = jacobian(true);

  const int nd = MDATA::Dat.NDataT, np = mod_.NParT;
  std::vector<double> x = mod_.ParPrior;
  const std::vector<double> d0 = forward(x);
  std::vector<double> ref(g.size(), 0.0), same(g.size(), 0.0);
  for (int c = 1; c <= np; ++c) {
    const double p = x[static_cast<std::size_t>(c - 1)];
    auto central = [&](double s) {
      x[static_cast<std::size_t>(c - 1)] = p * (1.0 + s);
      const std::vector<double> up = forward(x);
      x[static_cast<std::size_t>(c - 1)] = p * (1.0 - s);
      const std::vector<double> down = forward(x);
      x[static_cast<std::size_t>(c - 1)] = p;
      std::vector<double> d(up.size());
      for (std::size_t j = 0; j < d.size(); ++j) d[j] = (up[j] - down[j]) / (2.0 * s * p);
      return d;
    };
    // G's own step: p +- 1 %.
    const std::vector<double> coarse = central(0.004), fine = central(0.002), own = central(0.01);
    for (int r = 1; r <= nd; ++r) {
      const std::size_t j = static_cast<std::size_t>(r - 1),
                        e = j * static_cast<std::size_t>(np) + static_cast<std::size_t>(c - 1);
      ref[e] = (4.0 * fine[j] - coarse[j]) / 3.0 * p / d0[j];
      same[e] = own[j] * p / d0[j];
    }
  }
  int compared = 0;
  for (int r = 1; r <= nd; ++r) {
    double largest = 0.0;
    for (int c = 1; c <= np; ++c) largest = std::max(largest, std::abs(at(ref, r, c)));
    for (int c = 1; c <= np; ++c) {
      const double want = at(ref, r, c);
      if (std::abs(want) <= 1e-3 * largest) continue;
      ++compared;
      EXPECT_NEAR(at(g, r, c), at(same, r, c), 1e-12 * std::abs(want)) << "row " << r << ", column " << c;
      EXPECT_NEAR(at(g, r, c), want, 5e-4 * largest) << "row " << r << ", column " << c;
    }
  }
  EXPECT_GT(compared, 3 * 13 + 10 + 6);

  test_support::set_threads(4);
  EXPECT_EQ(jacobian(true), g);
}

// Receivers in the earth (a three-layer earth, receivers 15 and 25 m deep, in
// layers 1 and 2): a coil pair, a three-component probe 25 m below the centre
// of a loop of radius 30 m (Hx and Hy first, which vanish on the axis), a probe
// 25 m below a 40 x 60 m square loop reading Ez (zero for a loop) before Hz,
// each beside the same probe's Hz alone, and a central-loop transient. The
// vanishing components are 0, each probe's Hz is that of its Hz-only sounding
// to the bit, and forward and G are the same at 1 and 4 threads (each sounding
// after another or on a thread of its own).
TEST_F(RealJacobian, ReceiversInTheEarthAtOneAndFourThreads) {
  const std::vector<double> freqs = snd::log_spaced(1e2, 1e4, 3);
  auto lines = [&](int stype, std::vector<int> rx) {
    std::string s;
    for (double f : freqs)
      for (int r : rx)
        for (int code : {3, 4})
          s += snd::num(f) + " 100 5 " + std::to_string(code) + " 0 " + std::to_string(stype) + " " +
               std::to_string(r) + "\n";
    return s;
  };
  const std::string probe = "Probe\n0 0 0 0 0 25\n30 30\n0 0\n0\n";
  put("a.fem", "Coil pair\n0 0 0 20 0 15\n0 0\n0 0\n0\n" + lines(3, {3, 1}));
  put("b.fem", probe + lines(12, {1, 2, 3}));
  put("c.fem", probe + lines(12, {3}));
  const std::string square = "Square loop\n0 0 0 5 8 25\n40 60\n0 0\n0\n";
  put("e.fem", square + lines(7, {6, 3}));
  put("f.fem", square + lines(7, {3}));
  std::string tem = "Central loop\n12 3\n0 0 0 0 0 25\n" + snd::num(kRadius) + "\n1 1 1\n1 0\n0\n";
  for (double t : snd::log_spaced(1e-5, 1e-2, 7)) tem += snd::num(t) + " 1e-3 0.05 0 0\n";
  put("d.tem", tem);
  const std::string earth = snd::model({100.0, 10.0, 300.0}, {20.0, 40.0});
  std::string job =
      "In the earth\n6 0\n1 1 a.fem\n2 1 b.fem\n3 1 c.fem\n4 1 d.tem\n5 1 e.fem\n6 1 f.fem\n10\n";
  for (int m = 0; m < 6; ++m) job += earth;
  put("job.mod", job);
  input();
  test_support::set_threads(1);
  const std::vector<double> d1 = forward(mod_.ParPrior), g1 = jacobian(true);
  // Set `with` holds per frequency `zeros` vanishing data, then the two of Hz;
  // set `alone` the two of Hz.
  auto same_hz = [&](int with, int alone, int zeros) {
    const int n = zeros + 2;
    for (std::size_t k = 0; k < freqs.size(); ++k) {
      const int w = first(with) - 1 + n * static_cast<int>(k), a = first(alone) - 1 + 2 * static_cast<int>(k);
      for (int j = 0; j < zeros; ++j) EXPECT_EQ(d1[static_cast<std::size_t>(w + j)], 0.0) << with;
      for (int j = 0; j < 2; ++j)
        EXPECT_EQ(d1[static_cast<std::size_t>(w + zeros + j)], d1[static_cast<std::size_t>(a + j)]) << with;
    }
    EXPECT_NE(d1[static_cast<std::size_t>(first(alone) - 1)], 0.0);
  };
  same_hz(2, 3, 4);
  same_hz(5, 6, 2);
  test_support::set_threads(4);
  EXPECT_EQ(forward(mod_.ParPrior), d1);
  EXPECT_EQ(jacobian(true), g1);
}

}  // namespace
