// Analytic filter design and the stored filter tables generated from it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "driver/merror.hpp"
#include "forward/filter_table_designs.hpp"
#include "forward/transforms/mhankfilt.hpp"
#include "support/fatal_message.hpp"

namespace {

using namespace MHANKFILT;
using cd = std::complex<double>;

double rel(double a, double b) { return std::abs(a - b) / std::abs(b); }

TEST(HankelFilterDesign, RunTimeFilterReferenceValuesAndStore) {
  // The fatal exit while nothing is designed (store saved and restored around it).
  auto saved = HankelFilterStore;
  const int savedN = NHankelFilters;
  HankelFilterStore.clear();
  NHankelFilters = 0;
  EXPECT_EQ(test_support::fatal_message([] { GETHANKELFILTER(1.0, 0.0, 0.5, 10); }),
            "Hankel Filters have not been calculated");
  HankelFilterStore = saved;
  NHankelFilters = savedN;

  INITHANKELFILTERS();
  INITHANKELFILTERS();
  ASSERT_EQ(NHankelFilters, 1);
  ASSERT_EQ(HankelFilterStore.size(), 1u);
  const THANKELFILTER* f = GETHANKELFILTER(1.0, 0.0, 0.5, 10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->FirstIndex, -200);
  EXPECT_EQ(f->LastIndex, 130);
  EXPECT_EQ(f->Coefficients.size(), 331u);
  EXPECT_EQ(GETHANKELFILTER(1.0, 0.0, 0.25, 10), nullptr);
  EXPECT_EQ(GETHANKELFILTER(1.0, 0.0, 0.5, 20), nullptr);
  // Reference values, given to 9 digits.
  const struct {
    int n;
    double v;
  } ref[] = {{-200, 1.13588466e-41},
             {0, 0.0997845929},
             {5, 0.216691977},
             {10, -0.0594724729},
             {130, 5.45397218e-25}};
  for (const auto& r : ref) EXPECT_LT(rel(f->coef(r.n), r.v), 5e-9) << r.n;
  // Low end: all positive, falling as e^(2x) (factor 100 per decade); high end
  // alternating and falling by 100 per decade.
  for (int n = -200; n < -40; ++n) {
    EXPECT_GT(f->coef(n), 0.0);
    EXPECT_NEAR(f->coef(n + 10) / f->coef(n), 100.0, 1e-3) << n;
  }
  EXPECT_NEAR(std::abs(f->coef(110) / f->coef(120)), 100.0, 1.0);
  for (int n = 40; n < 130; ++n) EXPECT_LT(f->coef(n) * f->coef(n + 1), 0.0) << n;
}

TEST(HankelFilterDesign, RangeExpressionsMeetAtTheLimits) {
  const double nf = 10 / 4.605170185988092;
  auto coa = [&](double x) { return FILCOA(1.0, 0.0, 10, nf, 0.0, 1e-20, 1, 0.5, x); };
  const double lo = coa(0.46);  // low range (x_lo = 0.4628...)
  EXPECT_NEAR(lo, 0.2034018040734993, 1e-15);
  EXPECT_NEAR(FILMID(0.46), lo, 3e-15);
  const double hi = coa(4.45);  // high range (x_hi = 4.4474...)
  EXPECT_NEAR(hi, -0.0029007717789147, 1e-15);
  EXPECT_NEAR(FILMID(4.45), hi, 3e-15);
}

TEST(HankelFilterDesign, LogGammaRatio) {
  // On the imaginary axis the ratio is real: lnGamma(1/2 + pi t) - lnGamma(1/2 - pi t)
  // (mu = c = 0); arguments on both sides of the poles, with and without shifts.
  for (double t : {0.0, 0.05, 0.3, 0.6, -0.7, 1.4, 3.0, 5.2}) {
    const double a = 0.5 + std::numbers::pi * t, b = 0.5 - std::numbers::pi * t;
    const double want = std::lgamma(a) - std::lgamma(b);
    const bool negative = std::tgamma(a) * std::tgamma(b) < 0;
    const cd L = GAMQLN(cd(0.0, t), 0.0, 0.0);
    EXPECT_NEAR(L.real(), want, 1e-12 * std::max(1.0, std::abs(want))) << t;
    EXPECT_NEAR(std::abs(L.imag()), negative ? std::numbers::pi : 0.0, 1e-12) << t;
  }
  // mu = 1, c = 0 and real z: a ratio of conjugates, modulus 1; also far out
  // where no shift is needed (|pi Re z| >= 12.75); imaginary parts in (-pi, pi].
  for (double x : {0.1, 1.0, 2.5, 4.2, 9.0, 30.0}) {
    const cd L = GAMQLN(cd(x, 0.0), 1.0, 0.0);
    EXPECT_NEAR(L.real(), 0.0, 1e-12) << x;
    EXPECT_GT(L.imag(), -std::numbers::pi);
    EXPECT_LE(L.imag(), std::numbers::pi);
  }
  // Generic complex argument against the recurrence Gamma(z+1) = z Gamma(z):
  // L(z + i/pi) shifts A by +1 and B' by -1.
  const double mu = 0.5, c = 0.5;
  const cd z(0.7, 0.2), dz(0.0, 1.0 / std::numbers::pi);
  const cd A = (mu + 1 + c) / 2 - cd(0, std::numbers::pi) * z;
  const cd Bp = (mu + 1 - c) / 2 + cd(0, std::numbers::pi) * z;
  const cd ratio = std::exp(GAMQLN(z + dz, mu, c) - GAMQLN(z, mu, c));
  const cd want = A * (Bp - 1.0);
  EXPECT_LT(std::abs(ratio - want), 1e-12 * std::abs(want));
}

// Every stored table is the design it names (so rerunning the generator changes nothing).
TEST(FilterTables, StoredTablesAreTheDesign) {
  for (const auto& t : filter_designs::all_tables()) {
    const std::vector<double> c = filter_designs::design(t);
    ASSERT_EQ(c.size(), t.stored.size()) << t.name;
    for (std::size_t i = 0; i < c.size(); ++i)
      ASSERT_NEAR(t.stored[i], c[i], 1e-15 * std::abs(c[i]) + 1e-300) << t.name << " " << i;
  }
}

struct ListedRow {
  const char* name;
  int L;              // first index of the table
  double cL, c0, cU;  // first, index 0 (Hankel: element 200) and last value
  int jmax;           // index of the coefficient of largest modulus
  double cmax;
  double tol;            // relative agreement (8 listed digits: 6e-8)
  double tolLast = 0.0;  // for the last value, when not tol
};

TEST(FilterTables, ListedValues) {
  // Hankel tables: index 0 of the row is element 200. The listed digits of the
  // PI2 pair agree with the design to 1.4e-7 relative (the largest J1
  // coefficient), except the last J0 coefficient, c(300) = -6.2413095e-20 here
  // against the listed -6.24132639e-20: 2.7e-6 relative, 1.7e-25 absolute, 3e-25
  // of the largest coefficient. At 1e-19 of the peak the tail of the design is
  // a small difference of large terms whose last digits depend on how it is
  // summed; no transform resolves it (their tolerances are 1e-6 .. 1e-13 of the
  // sum).
  const ListedRow rows[] = {
      {"J0BLK10PI4", -200, 2.3025128e-21, 0.17619271, -1.1136326e-36, 10, -0.50085931, 6e-8},
      {"J1BLK10PI4", -200, 1.1512925e-41, 0.10131146, 1.8084077e-36, 9, 0.46955122, 6e-8},
      {"J0BLK10PI2", -200, 2.3025851e-21, 0.17637151, -6.24132639e-20, 10, -0.513762137, 1.5e-7, 3e-6},
      {"J1BLK10PI2", -200, 1.13588459e-41, 0.0997845923, 5.45397178e-19, 9, 0.513024598, 1.5e-7},
      {"SIBLK05PI4", -200, 1.3611413e-44, 0.30849836, 1.1756414e-41, 3, -1.1693523, 6e-8},
      {"COBLK05PI4", -200, 3.6498426e-41, 0.19373648, 1.688124e-41, 4, 1.1465223, 6e-8},
      {"SIBLK06PI4", -120, 3.0619903e-41, 0.25767806, -1.0981849e-36, 4, -1.3682406, 6e-8},
      {"COBLK06PI4", -120, 3.0550091e-21, 0.16495443, -1.0848334e-36, 3, -1.0228665, 6e-8},
      {"SIBLK07PI4", -200, 1.1501738e-44, 0.25767806, -2.5533321e-41, 4, -1.3682406, 6e-8},
      {"COBLK07PI4", -200, 1.4180096e-34, 0.16495443, -2.5222893e-41, 3, -1.0228665, 6e-8},
      {"SIBLK10PI4", -200, 1.837197e-41, 0.15457199, 6.4086378e-37, 9, 1.5482405, 6e-8},
      {"COBLK10PI4", -200, 1.8371394e-21, 0.099312066, -8.089821e-36, 8, 1.2498509, 6e-8},
      {"SIBLK14PI4", -280, 1.3122836e-41, 0.11042501, 4.8948438e-36, 16, 1.7681811, 6e-8},
      {"COBLK14PI4", -280, 1.3122831e-21, 0.070889415, 2.489691e-35, 15, 1.3580711, 6e-8},
      {"SIBLK20PI4", -400, 9.1859865e-42, 0.077299097, -4.3223463e-35, 26, 1.8784831, 6e-8},
      {"COBLK20PI4", -400, 9.1859855e-22, 0.049629943, 7.5071169e-35, 24, -1.5771402, 6e-8},
      {"SIBLK30PI4", -300, 6.1239903e-22, 0.051531161, 3.540903e-14, 44, -1.8493319, 6e-8},
      {"COBLK30PI4", -300, 6.1239903e-12, 0.033088011, 5.0815609e-16, 45, 1.9004933, 6e-8},
      {"SIBLK10PI2", -200, 1.7986703e-41, 0.15074217, 1.1206925e-18, 9, 1.6849738, 6e-8},
      {"COBLK10PI2", -200, 1.8371971e-21, 0.10360224, -1.7080328e-18, 8, 1.340186, 6e-8},
      {"SIBLK30PI2", -300, 6.0876978e-22, 0.051168676, 1.0311497e-07, 44, -1.9253694, 6e-8},
      {"COBLK30PI2", -300, 6.1239903e-12, 0.033001647, 1.9289258e-08, 45, 1.9245109, 6e-8},
      {"COCOEF1", -600, 6.1239903e-22, 0.033088011, 5.0815609e-36, 45, 1.9004933, 6e-8},
  };
  const auto tables = filter_designs::all_tables();
  for (const ListedRow& r : rows) {
    const auto it = std::find_if(tables.begin(), tables.end(),
                                 [&](const auto& t) { return std::string(t.name) == r.name; });
    ASSERT_NE(it, tables.end()) << r.name;
    const auto& c = it->stored;
    auto at = [&](int j) { return c[static_cast<std::size_t>(j - r.L)]; };
    auto check = [&](double got, double want, double tol, const char* what) {
      EXPECT_LE(rel(got, want), tol) << r.name << " " << what << ": " << got << " vs " << want;
    };
    check(c.front(), r.cL, r.tol, "first");
    check(at(0), r.c0, r.tol, "centre");
    check(c.back(), r.cU, r.tolLast > 0.0 ? r.tolLast : r.tol, "last");
    check(at(r.jmax), r.cmax, r.tol, "largest");
    std::size_t imax = 0;
    for (std::size_t i = 0; i < c.size(); ++i)
      if (std::abs(c[i]) > std::abs(c[imax])) imax = i;
    EXPECT_EQ(static_cast<int>(imax) + r.L, r.jmax) << r.name;
  }
  // The density-7 tables hold the density-6 ones on -120..60 and small values beyond.
  for (int j = -200; j <= 100; ++j) {
    const std::size_t i7 = static_cast<std::size_t>(j + 200);
    if (j >= -120 && j <= 60) {
      const std::size_t i6 = static_cast<std::size_t>(j + 120);
      EXPECT_EQ(SIBLK07PI4[i7], SIBLK06PI4[i6]);
      EXPECT_EQ(COBLK07PI4[i7], COBLK06PI4[i6]);
    } else {
      EXPECT_LT(std::abs(SIBLK07PI4[i7]), 3e-21);
      EXPECT_LT(std::abs(COBLK07PI4[i7]), 3e-21);
    }
  }
  // COCOEF1 extends COBLK30PI4.
  for (int j = -300; j <= 150; ++j)
    EXPECT_LT(rel(COCOEF1[static_cast<std::size_t>(j + 600)], COBLK30PI4[static_cast<std::size_t>(j + 300)]),
              3e-11);
}

// Largest relative error of a cosine/sine table on G(x) = exp(-x) over
// y = 10^(k/10), k = -10..10; exact: sqrt(2/pi)/(1+y^2) and sqrt(2/pi) y/(1+y^2).
double cs_error(std::span<const double> c, int L, int P, bool sine) {
  double worst = 0.0;
  for (int k = -10; k <= 10; ++k) {
    const double y = std::pow(10.0, k / 10.0);
    double s = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i)
      s += c[i] * std::exp(-std::pow(10.0, double(int(i) + L) / P) / y);
    s /= y;
    const double exact = std::sqrt(2.0 / std::numbers::pi) * (sine ? y : 1.0) / (1.0 + y * y);
    worst = std::max(worst, rel(s, exact));
  }
  return worst;
}

TEST(FilterTables, CosineSineAccuracy) {
  // name, first index, density of the abscissae, sine?, stated accuracy. The
  // error must also not be far below the figure (that would mean a mixed-up table).
  const struct {
    const char* name;
    int L, P;
    bool sine;
    double stated;
  } rows[] = {
      {"SIBLK05PI4", -200, 5, true, 3e-2},   {"COBLK05PI4", -200, 5, false, 3e-2},
      {"SIBLK06PI4", -120, 6, true, 7e-3},   {"COBLK06PI4", -120, 6, false, 4e-2},
      {"SIBLK07PI4", -200, 7, true, 0.36},   {"COBLK07PI4", -200, 7, false, 0.26},
      {"SIBLK10PI4", -200, 10, true, 5e-5},  {"COBLK10PI4", -200, 10, false, 4e-4},
      {"SIBLK14PI4", -280, 14, true, 7e-7},  {"COBLK14PI4", -280, 14, false, 4e-6},
      {"SIBLK20PI4", -400, 20, true, 1e-9},  {"COBLK20PI4", -400, 20, false, 2e-9},
      {"SIBLK30PI4", -300, 30, true, 3e-14}, {"COBLK30PI4", -300, 30, false, 1e-9},
      {"SIBLK10PI2", -200, 10, true, 1e-8},  {"COBLK10PI2", -200, 10, false, 6e-8},
      {"SIBLK30PI2", -300, 30, true, 2e-15}, {"COBLK30PI2", -300, 30, false, 1e-9},
      {"COCOEF1", -600, 30, false, 1e-13},
  };
  const auto tables = filter_designs::all_tables();
  for (const auto& r : rows) {
    const auto it = std::find_if(tables.begin(), tables.end(),
                                 [&](const auto& t) { return std::string(t.name) == r.name; });
    ASSERT_NE(it, tables.end());
    const double err = cs_error(it->stored, r.L, r.P, r.sine);
    // The stated figures are rounded to one digit; allow that rounding.
    EXPECT_LE(err, std::max(1.5 * r.stated, 1e-14)) << r.name;
    EXPECT_GE(err, 0.2 * r.stated) << r.name << " (suspiciously accurate)";
  }
}

// Hankel tables on the exponential pairs (orders 0 and 1, powers 0 and 1) over
// two decades of r, and the stated accuracy of the Gaussian J0 pair at r = 1.
TEST(FilterTables, HankelAccuracy) {
  auto apply = [](std::span<const double> c, double r, auto K) {
    double s = 0.0;
    for (int i = 0; i < 301; ++i) s += c[i] * K(std::pow(10.0, (i - 200) / 10.0) / r);
    return s / r;
  };
  auto e0 = [](double l) { return std::exp(-l); };
  auto e1 = [](double l) { return l * std::exp(-l); };
  for (double r : {0.1, 0.3, 1.0, 3.0}) {
    const double q = std::sqrt(1 + r * r);
    const double j00 = 1 / q, j01 = 1 / (q * q * q);  // int e^-l J0, int l e^-l J0
    const double j10 = (q - 1) / (r * q), j11 = r / (q * q * q);
    EXPECT_LT(rel(apply(J0BLK10PI4, r, e0), j00), 1.5e-4) << r;
    EXPECT_LT(rel(apply(J0BLK10PI4, r, e1), j01), 1.5e-4) << r;
    EXPECT_LT(rel(apply(J1BLK10PI4, r, e0), j10), 1.5e-4) << r;
    EXPECT_LT(rel(apply(J1BLK10PI4, r, e1), j11), 1.5e-4) << r;
    EXPECT_LT(rel(apply(J0BLK10PI2, r, e0), j00), 1e-7) << r;
    EXPECT_LT(rel(apply(J0BLK10PI2, r, e1), j01), 1e-7) << r;
    EXPECT_LT(rel(apply(J1BLK10PI2, r, e0), j10), 1e-7) << r;
    EXPECT_LT(rel(apply(J1BLK10PI2, r, e1), j11), 1e-7) << r;
  }
  // int l e^(-l^2) J0(l r) dl = e^(-r^2/4)/2 at r = 1: about 5e-5 and 1e-7.
  auto g = [](double l) { return l * std::exp(-l * l); };
  const double e4 = rel(apply(J0BLK10PI4, 1.0, g), std::exp(-0.25) / 2);
  const double e2 = rel(apply(J0BLK10PI2, 1.0, g), std::exp(-0.25) / 2);
  EXPECT_GT(e4, 2e-5);
  EXPECT_LT(e4, 1e-4);
  EXPECT_LT(e2, 2e-7);
}

}  // namespace
