// Hankel transforms by digital filter: grids, known pairs, the kernel cache and
// per-thread results.
#include "forward/transforms/hankel_transforms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using cd = std::complex<double>;

double rel(cd a, cd b) { return std::abs(a - b) / std::abs(b); }

struct Counting {
  int calls = 0;
  std::function<cd(double)> f;
  cd operator()(double l, int) {
    ++calls;
    return f(l);
  }
};

TEST(HankelTransforms, RadiusGrid) {
  // RMin, RMax, MRS?, first radius index, count, flag
  const struct {
    double rmin, rmax;
    bool mrs;
    int first, nr, flag;
  } rows[] = {
      {10, 10, false, 10, 1, 0},
      {15, 15, false, 11, 2, 0},
      {1000, 1000, false, 30, 1, 0},
      {0.5, 1.0, false, -3, 4, 0},
      {0.5, 1.0, true, -4, 5, 0},
      {5e-5, 1e-4, false, -40, 1, 1},
      {1.0, 2e6, false, 0, 61, 2},
      {5e-5, 2e6, false, -40, 101, 2},
      // Ranges wholly beyond one end give the end radius and that end's code.
      {2e6, 2e6, false, 60, 1, 2},
      {1e-6, 1e-5, false, -40, 1, 1},
      // A zero radius lies below the grid and an infinite one beyond it, also
      // with the MRS lowering (no overflowing index, no negative count).
      {0.0, 10, false, -40, 51, 1},
      {0.0, 10, true, -40, 51, 1},
      {1.0, HUGE_VAL, false, 0, 61, 2},
  };
  auto k = [](double l, int) { return cd(std::exp(-l), 0.0); };
  for (const auto& r : rows) {
    double tol = 1e-6;
    int flag = -99;
    if (r.mrs) CCONVJ01_MRS(0, r.rmin, r.rmax, k, -1, tol, 0, flag);
    else CCONVJ01(0, r.rmin, r.rmax, k, -1, tol, 0, flag);
    const THANKELRESULTS& R = HankelResults();
    EXPECT_EQ(R.HankelNR, r.nr) << r.rmin << " " << r.rmax;
    EXPECT_EQ(flag, r.flag) << r.rmin << " " << r.rmax;
    EXPECT_NEAR(R.HankelRadius[0], std::pow(10.0, r.first / 10.0), 1e-12 * R.HankelRadius[0]);
    for (int n = 1; n < R.HankelNR; ++n)
      EXPECT_NEAR(R.HankelRadius[n] / R.HankelRadius[n - 1], hankel::kGridRatio, 1e-12);
    // The real transform uses the same grid (no lowering below 1 m).
    if (!r.mrs) {
      tol = 1e-9;
      RCONVJ01(
          0, r.rmin, r.rmax, [](double l, int) { return std::exp(-l); }, -1, tol, 0, flag);
      EXPECT_EQ(RHankelResults().RHankelNR, r.nr);
      EXPECT_EQ(flag, r.flag);
    }
  }
}

TEST(HankelTransforms, ArgumentErrorsLeaveResultsAlone) {
  auto k = [](double l, int) { return cd(std::exp(-l), 0.0); };
  double tol = 1e-6;
  int flag = 0;
  CCONVJ01(0, 1.0, 10.0, k, -1, tol, 0, flag);
  const THANKELRESULTS before = HankelResults();
  CCONVJ01(2, 1.0, 10.0, k, -1, tol, 0, flag);
  EXPECT_EQ(flag, -1);
  CCONVJ01(0, 2.0, 1.0, k, -1, tol, 0, flag);
  EXPECT_EQ(flag, -2);
  EXPECT_EQ(HankelResults().HankelNR, before.HankelNR);
  EXPECT_EQ(HankelResults().HankelValue, before.HankelValue);
  // Tol = 0 is raised in the caller's variable.
  tol = 0.0;
  CCONVJ01(
      0, 1.0, 1.0, [](double l, int) { return cd(l * std::exp(-l * l), 0.0); }, -1, tol, 0, flag);
  EXPECT_EQ(tol, 1e-14);
  EXPECT_EQ(flag, 3);
}

// Known pairs (a = 1) on every radius of the grid over the range where the
// transform is not a small difference of large terms.
TEST(HankelTransforms, KnownPairs) {
  struct Pair {
    int mode, power;
    double (*kernel)(double);
    double (*exact)(double);
    double rmin, rmax;
    double realTol = 1e-5;  // the real transform (more accurate filters, fixed window)
  };
  const Pair pairs[] = {
      {0, 0, [](double l) { return std::exp(-l); }, [](double r) { return 1 / std::sqrt(1 + r * r); }, 0.01,
       100},
      {0, 1, [](double l) { return std::exp(-l); }, [](double r) { return std::pow(1 + r * r, -1.5); }, 0.01,
       1.5},
      {1, 0, [](double l) { return std::exp(-l); },
       [](double r) {
         const double q = std::sqrt(1 + r * r);
         return (q - 1) / (r * q);
       },
       0.01, 30},
      {1, 1, [](double l) { return std::exp(-l); }, [](double r) { return r * std::pow(1 + r * r, -1.5); },
       0.01, 10},
      {0, 1, [](double l) { return std::exp(-l * l); }, [](double r) { return std::exp(-r * r / 4) / 2; },
       0.1, 1.5},
      {1, 2, [](double l) { return std::exp(-l * l); }, [](double r) { return r * std::exp(-r * r / 4) / 4; },
       0.1, 1.5, 1e-4},
  };
  for (const Pair& p : pairs) {
    // Complex kernel: K (1 + 2i); real kernel: K.
    auto ck = [&](double l, int) { return p.kernel(l) * cd(1.0, 2.0); };
    double tol = 1e-6;
    int flag = -9;
    CCONVJ01(p.mode, p.rmin, p.rmax, ck, -1, tol, p.power, flag);
    EXPECT_EQ(flag, 0);
    const THANKELRESULTS& R = HankelResults();
    for (int n = 0; n < R.HankelNR; ++n) {
      const double r = R.HankelRadius[n];
      EXPECT_LT(rel(R.HankelValue[n], p.exact(r) * cd(1.0, 2.0)), 1.5e-4)
          << "J" << p.mode << " s=" << p.power << " r=" << r;
    }
    // The real transform truncates on a fixed window, 10^((F - 63)/10) <= lambda r
    // <= 10^((G + 24)/10) at every radius: made for ranges from about 1 m and for
    // kernels whose J0 integrand vanishes at lambda -> 0.
    if (p.mode == 0 && p.power == 0) continue;
    tol = 1e-9;
    RCONVJ01(
        p.mode, std::max(p.rmin, 1.0), std::min(p.rmax, 30.0), [&](double l, int) { return p.kernel(l); }, -1,
        tol, p.power, flag);
    EXPECT_EQ(flag, 0);
    const TRHANKELRESULTS& Q = RHankelResults();
    for (int n = 0; n < Q.RHankelNR; ++n) {
      const double r = Q.RHankelRadius[n];
      EXPECT_LT(std::abs(Q.RHankelValue[n] / p.exact(r) - 1), p.realTol)
          << "J" << p.mode << " s=" << p.power << " r=" << r;
    }
  }
}

// A complex sum with Re + Im = 0 still gets its extensions (the test is on the modulus).
TEST(HankelTransforms, ExtensionsRunWhenRealPlusImaginaryIsZero) {
  auto k = [](double l, int) { return cd(1.0, -1.0) * std::exp(-l); };
  double tol = 1e-6;
  int flag = -9;
  CCONVJ01(0, 1.0, 1.0, k, -1, tol, 0, flag);
  EXPECT_LT(rel(HankelResults().HankelValue[0], cd(1.0, -1.0) / std::sqrt(2.0)), 1.5e-4);
}

TEST(HankelTransforms, KernelCache) {
  Counting k{0, [](double l) { return cd(std::exp(-l), 0.0); }};
  double tol = 1e-6;
  int flag = 0;
  CCONVJ01(0, 1.0, 100.0, k, -1, tol, 0, flag);
  const int first = k.calls;
  // At most one evaluation per wavenumber index, far fewer than 41 per radius.
  EXPECT_LE(first, hankel::kNLambda);
  EXPECT_LT(first, 21 + 40 + 200);
  // The same transform again with reuse: no new evaluation, the same values.
  const auto values = HankelResults().HankelValue;
  CCONVJ01(0, 1.0, 100.0, k, 1, tol, 0, flag);
  EXPECT_EQ(k.calls, first);
  EXPECT_EQ(HankelResults().HankelValue, values);
  // J1 of the same kernel: only wavenumbers J0 did not reach.
  CCONVJ01(1, 1.0, 100.0, k, 1, tol, 0, flag);
  const int second = k.calls - first;
  EXPECT_LT(second, 40);
  // Without reuse everything is evaluated again.
  CCONVJ01(0, 1.0, 100.0, k, -1, tol, 0, flag);
  EXPECT_EQ(k.calls - first - second, first);
  // A kernel zero at every centre wavenumber: S = 0, no extension terms.
  Counting z{0, [](double l) { return cd(l < 1e-6 ? 1.0 : 0.0, 0.0); }};
  CCONVJ01(0, 1.0, 1.0, z, -1, tol, 0, flag);
  EXPECT_EQ(z.calls, 41);
  EXPECT_EQ(HankelResults().HankelValue[0], cd(0.0));
  // The real transform has its own cache.
  int rcalls = 0;
  auto rk = [&](double l, int) {
    ++rcalls;
    return std::exp(-l);
  };
  tol = 1e-9;
  RCONVJ01(0, 1.0, 100.0, rk, -1, tol, 0, flag);
  const int rfirst = rcalls;
  RCONVJ01(1, 1.0, 100.0, rk, 1, tol, 0, flag);
  EXPECT_EQ(rcalls, rfirst);  // the fixed window reaches no new index
}

// The same transforms on many threads at once give the single-thread results.
TEST(HankelTransforms, PerThreadResultsAndCaches) {
  auto run = [](double a) {
    auto k = [a](double l, int) { return cd(std::exp(-a * l), l); };
    double tol = 1e-6;
    int flag = 0;
    std::vector<cd> out;
    for (int mode : {0, 1}) {
      CCONVJ01(mode, 0.1, 1000.0, k, mode == 0 ? -1 : 1, tol, 1, flag);
      const THANKELRESULTS& R = HankelResults();
      out.insert(out.end(), R.HankelValue.begin(), R.HankelValue.begin() + R.HankelNR);
    }
    tol = 1e-9;
    RCONVJ01(
        0, 0.1, 1000.0, [a](double l, int) { return std::exp(-a * l); }, -1, tol, 0, flag);
    for (int n = 0; n < RHankelResults().RHankelNR; ++n) out.emplace_back(RHankelResults().RHankelValue[n]);
    return out;
  };
  const int nt = 8;
  std::vector<std::vector<cd>> serial(nt), parallel(nt);
  for (int t = 0; t < nt; ++t) serial[t] = run(0.5 + t);
  std::vector<std::thread> threads;
  for (int t = 0; t < nt; ++t)
    threads.emplace_back([&, t] {
      for (int rep = 0; rep < 20; ++rep) parallel[t] = run(0.5 + t);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < nt; ++t) EXPECT_EQ(parallel[t], serial[t]) << t;
}

}  // namespace

// int_0^inf lambda exp(-lambda d) J0(lambda r) dlambda = d / (r^2 + d^2)^(3/2) and
// the J1 sibling r / (r^2 + d^2)^(3/2), at r = 100 m over d/r from 1 to 0.01, with
// (nearly) full filter sums: each pair within its accuracy where the rule takes
// it, and the fast pair's failure below d = 3r that makes the rule.
TEST(HankelTransforms, ExponentialKernelsByTableChoice) {
  using hankel::Table;
  const double r = 100.0;
  // d/r, table the rule takes, bound for that table, least error of the fast pair
  const struct {
    double q;
    Table table;
    double bound, fastAtLeast;
  } rows[] = {
      {3.0, Table::Fast, 5e-5, 0.0},       {1.0, Table::Accurate, 1e-7, 5e-5},
      {0.1, Table::Accurate, 3e-7, 5e-4},  {0.05, Table::Accurate, 6e-7, 4e-3},
      {0.01, Table::Accurate, 6e-7, 3e-2},
  };
  THANKELRESULTS R;
  for (const auto& row : rows) {
    const double d = row.q * r, R3 = std::pow(r * r + d * d, 1.5);
    EXPECT_EQ(hankel::choose_table(d, r, 0.0), row.table) << row.q;
    auto k = [d](double l, int) { return cd(std::exp(-l * d), 0.0); };
    for (int mode = 0; mode <= 1; ++mode) {
      const double exact = (mode == 0 ? d : r) / R3;
      double err[2];
      for (Table t : {Table::Fast, Table::Accurate}) {
        double tol = 1e-14;
        int flag = 0;
        CCONVJ01(R, t, mode, r, r, k, -1, tol, 1, flag);
        err[t == Table::Fast ? 0 : 1] = rel(R.HankelValue[0], exact);
      }
      EXPECT_LT(err[row.table == Table::Fast ? 0 : 1], row.bound) << row.q << " J" << mode;
      if (mode == 0) { EXPECT_GT(err[0], row.fastAtLeast) << row.q; }
    }
  }
  // A high induction number takes the accurate pair at any vertical path.
  EXPECT_EQ(hankel::choose_table(1500.0, 500.0, 5.0), Table::Accurate);
  EXPECT_EQ(hankel::choose_table(1500.0, 500.0, 4.9), Table::Fast);
}
