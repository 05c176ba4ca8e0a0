// Cosine/sine filter slots, output grids and the transforms over distance.
#include "forward/transforms/cosine_sine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "forward/transforms/hankel_transforms.hpp"

namespace {

using cd = std::complex<double>;

TEST(CosineSineSlots, FindFilter) {
  for (int id : {5, 6, 7, 10, 14, 20, 30}) {
    EXPECT_EQ(FINDFILTERCS(id), id);
    const TCSFILTERSLOT& s = CSFilterSlots[id - 1];
    EXPECT_EQ(s.Density, id);
    EXPECT_EQ(static_cast<int>(s.Sine.size()), s.LastCoef - s.FirstCoef + 1);
    EXPECT_EQ(s.Sine.size(), s.Cosine.size());
  }
  for (int id : {0, 1, 8, 9, 15, 31, -5}) EXPECT_EQ(FINDFILTERCS(id), -1) << id;
  // The largest output grid has 271 points.
  int largest = 0;
  for (const auto& s : CSFilterSlots)
    if (s.SlotId) largest = std::max(largest, s.MaxTimeIndex - s.MinTimeIndex + 1);
  EXPECT_EQ(largest, kMaxTransientTimes);
}

TEST(CosineSineSlots, FilterBounds) {
  // slot, ymin, ymax, first, last, flag (77 = untouched)
  const double eps = 1e-12;
  const struct {
    int slot;
    double ymin, ymax;
    int first, last, flag;
  } rows[] = {
      {10, std::pow(10.0, -0.5), 1.0, -5, 1, 77},              // on a grid point; ymax = 1 ends at 10^0.1
      {10, std::pow(10.0, -0.5) * (1 + eps), 1.0, -5, 1, 77},  // slightly above a grid point
      {10, std::pow(10.0, -0.5) * (1 - 1e-9), 1.0, -6, 1, 77},
      {10, 1.0, 1.0, 0, 1, 77},      // ymin = ymax on a grid point
      {10, 1e-9, 10.0, -70, 11, 1},  // low end clipped
      {10, 1e-9, 1e9, -70, 60, 2},   // both clipped: 2 wins
      {14, 1e-3, 1e8, -42, 84, 2},
      {5, 1e-3, 10.0, -15, 6, 77},
      // Wholly beyond one end: the one grid point at that end.
      {10, 1e7, 1e8, 60, 60, 2},
      {10, 1e-10, 1e-9, -70, -70, 1},
  };
  for (const auto& r : rows) {
    int first = 0, last = 0, flag = 77;
    double y0 = 0, ratio = 0, inv = 0;
    CALCFILTERBOUNDSCS(r.slot, first, last, r.ymin, r.ymax, y0, ratio, inv, flag);
    const int P = CSFilterSlots[r.slot - 1].Density;
    EXPECT_EQ(first, r.first) << r.ymin;
    EXPECT_EQ(last, r.last) << r.ymax;
    EXPECT_EQ(flag, r.flag) << r.ymin << " " << r.ymax;
    EXPECT_NEAR(y0, std::pow(10.0, double(first) / P), 1e-13 * y0);
    EXPECT_NEAR(ratio, std::pow(10.0, 1.0 / P), 1e-15);
    EXPECT_DOUBLE_EQ(inv, 1.0 / P);
    if (r.flag == 77) {
      EXPECT_LE(y0, r.ymin * (1 + 1e-12));
      EXPECT_GT(std::pow(10.0, double(last) / P), r.ymax * std::pow(10.0, 0.5 / P) * (1 - 1e-12));
    }
  }
}

// Exponential and Gaussian kernels: int e^-l cos(l x) = 1/(1+x^2),
// int e^-l sin(l x) = x/(1+x^2), int e^(-l^2) cos(l x) = sqrt(pi) e^(-x^2/4)/2; the
// stated accuracy for the exponential, a looser bound for the Gaussian.
TEST(CosineSineDistance, KnownPairs) {
  const struct {
    int mode;
    double (*k)(double);
    double (*exact)(double);
    double xmax, ctol, rtol;
  } pairs[] = {
      {0, [](double l) { return std::exp(-l); }, [](double x) { return 1 / (1 + x * x); }, 10, 4e-7, 1e-7},
      {1, [](double l) { return std::exp(-l); }, [](double x) { return x / (1 + x * x); }, 10, 4e-7, 1e-7},
      {0, [](double l) { return std::exp(-l * l); },
       [](double x) { return std::sqrt(std::numbers::pi) * std::exp(-x * x / 4) / 2; }, 1, 5e-6, 5e-6},
  };
  for (const auto& p : pairs) {
    double eps = 1e-8;
    int flag = -9;
    CCONVCS1(
        p.mode, 0.1, p.xmax, [&](cd& v, double l, int) { v = cd(0.0, p.k(l)); }, -1, 0, eps, flag);
    EXPECT_EQ(flag, 0);
    const THANKELRESULTS& R = HankelResults();
    ASSERT_GT(R.HankelNR, 10);
    for (int n = 0; n < R.HankelNR; ++n) {
      const double x = R.HankelRadius[n];
      EXPECT_LT(std::abs(R.HankelValue[n] - cd(0.0, p.exact(x))) / p.exact(x), p.ctol) << p.mode << " " << x;
    }
    eps = 1e-9;
    RCONVCS(
        p.mode, 0.1, p.xmax, [&](double l, int, int) { return p.k(l); }, -1, 0, eps, flag);
    EXPECT_EQ(flag, 0);
    const TRCSRESULTS& Q = RCSResults();
    for (int n = 0; n < Q.RCSNX; ++n) {
      const double x = Q.RCSX[n];
      EXPECT_LT(std::abs(Q.RCSValue[n] / (2 * p.exact(x)) - 1), p.rtol) << p.mode << " " << x;
    }
  }
}

TEST(CosineSineDistance, GridsCodesAndCache) {
  int calls = 0;
  auto ck = [&](cd& v, double l, int) {
    ++calls;
    v = std::exp(-l);
  };
  auto rk = [&](double l, int, int) {
    ++calls;
    return std::exp(-l);
  };
  double eps = 1e-8;
  int flag = -9;
  // One distance for xmin = xmax = 10; the first grid distance for xmin = 0.5 is 10^-0.3.
  CCONVCS1(0, 10.0, 10.0, ck, -1, 0, eps, flag);
  EXPECT_EQ(HankelResults().HankelNR, 1);
  EXPECT_NEAR(HankelResults().HankelRadius[0], 10.0, 1e-12);
  CCONVCS1(0, 0.5, 1.0, ck, -1, 0, eps, flag);
  EXPECT_NEAR(HankelResults().HankelRadius[0], std::pow(10.0, -0.3), 1e-14);
  // Beyond the ends: clipping codes; a range below 1e-4 m gives the one distance 1e-4 m.
  CCONVCS1(0, 1e-6, 1e-5, ck, -1, 0, eps, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(HankelResults().HankelNR, 1);
  EXPECT_NEAR(HankelResults().HankelRadius[0], 1e-4, 1e-16);
  eps = 1e-9;
  RCONVCS(0, 1e-9, 1.0, rk, -1, 0, eps, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_NEAR(RCSResults().RCSX[0], 1e-7, 1e-20);
  RCONVCS(0, 1e-9, 1e11, rk, -1, 0, eps, flag);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(RCSResults().RCSNX, 171);
  // eps = 0 is raised to 1e-14 with code 3 (both searches still converge within
  // the table); bad arguments leave the tables alone.
  eps = 0.0;
  RCONVCS(0, 1.0, 1.0, rk, -1, 0, eps, flag);
  EXPECT_EQ(eps, 1e-14);
  EXPECT_EQ(flag, 3);
  const int nx = RCSResults().RCSNX;
  RCONVCS(2, 1.0, 10.0, rk, -1, 0, eps, flag);
  EXPECT_EQ(flag, -1);
  RCONVCS(0, 10.0, 1.0, rk, -1, 0, eps, flag);
  EXPECT_EQ(flag, -2);
  EXPECT_EQ(RCSResults().RCSNX, nx);
  // A kernel zero on the fixed window: value 0 and no extension, even though
  // the kernel is nonzero farther out.
  calls = 0;
  auto zc = [&](cd& v, double l, int) {
    ++calls;
    v = l < 1e-5 ? 1.0 : 0.0;
  };
  eps = 1e-8;
  CCONVCS1(0, 1.0, 1.0, zc, -1, 0, eps, flag);
  EXPECT_EQ(calls, 41);
  EXPECT_EQ(HankelResults().HankelValue[0], cd(0.0));
  calls = 0;
  auto zr = [&](double l, int, int) {
    ++calls;
    return l < 1e-3 ? 1.0 : 0.0;
  };
  eps = 1e-9;
  RCONVCS(0, 1.0, 1.0, zr, -1, 0, eps, flag);
  EXPECT_EQ(calls, 21);
  EXPECT_EQ(RCSResults().RCSValue[0], 0.0);
  // Reuse: the same transform again evaluates nothing new.
  calls = 0;
  RCONVCS(0, 0.1, 10.0, rk, -1, 0, eps, flag);
  const int first = calls;
  EXPECT_LE(first, 21 + 300);
  RCONVCS(0, 0.1, 10.0, rk, 1, 0, eps, flag);
  EXPECT_EQ(calls, first);
}

}  // namespace
