// Cell coupling of the sheets: the splines of the transform tables, the
// whole-space cell integrals with their singular part in closed form, and the
// coupling arrays against a cell-by-cell reference, Sommerfeld integrals,
// rotation, reciprocity, cell refinement and their thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "driver/mparallel.hpp"
#include "numerics/gauss_legendre.hpp"
#include "sheets/green4.hpp"
#include "sheets/gridabsheetmod.hpp"
#include "sheets/restmodsheet.hpp"
#include "sheets/sheetstate.hpp"
#include "support/threads.hpp"

namespace {

using cd = std::complex<double>;
using namespace GREEN4SHEETMOD;
using RESTMODSHEET::simpson_weight;

// ---- splines ----------------------------------------------------------------

std::vector<cd> spline_of(const std::vector<cd>& y) {
  std::vector<cd> c(3 * y.size());
  RESTMODSHEET::SPLIN1(static_cast<int>(y.size()), y.data(), c.data());
  return c;
}

TEST(SheetSplines, LinesAreReproducedInsideAndOutside) {
  const cd a(1.5, -2), b(-0.25, 0.75);
  const float X1 = -2.5f, X2 = 4.0f;
  for (int N : {2, 3, 7}) {
    std::vector<cd> y(N);
    for (int i = 1; i <= N; ++i) y[i - 1] = a + b * double(i);
    const std::vector<cd> c = spline_of(y);
    for (int i = 1; i <= N; ++i) EXPECT_EQ(c[3 * (i - 1)], cd(0.0)) << N << ' ' << i;
    const double h = (double(X2) - double(X1)) / (N - 1);
    for (float x : {-4.0f, -2.5f, -1.1f, 0.3f, 2.9f, 4.0f, 6.5f}) {
      const cd want = a + b * (1.0 + (double(x) - double(X1)) / h);
      // single-precision abscissa arithmetic: a few float roundings of the index
      EXPECT_LT(std::abs(RESTMODSHEET::SPLIN2(N, x, X1, X2, c.data()) - want), 1e-6 * std::abs(want))
          << N << ' ' << x;
    }
  }
}

TEST(SheetSplines, EndsNodesAndTheLastInterval) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  const int N = 9;
  std::vector<cd> y(N);
  for (cd& v : y) v = cd(u(rng), u(rng));
  const std::vector<cd> c = spline_of(y);
  auto C = [&](int j, int i) { return c[3 * (i - 1) + (j - 1)]; };
  const float X1 = 1.0f, X2 = 7.0f, h = (X2 - X1) / (N - 1);
  EXPECT_EQ(RESTMODSHEET::SPLIN2(N, X1, X1, X2, c.data()), y[0]);
  EXPECT_EQ(RESTMODSHEET::SPLIN2(N, X2, X1, X2, c.data()), y[N - 1]);
  EXPECT_LT(std::abs(RESTMODSHEET::SPLIN2(N, X1 - h, X1, X2, c.data()) - (y[0] - C(2, 1))), 1e-15);
  EXPECT_EQ(C(1, 1), cd(0.0));  // natural ends
  EXPECT_EQ(C(1, N), cd(0.0));
  // Inner nodes: the value of the table, and one slope from both sides
  // (S'(1) of interval i = 3 C(1, i+1) + C(2, i), S'(0) of i+1 = C(2, i+1) - 3 C(1, i+1)).
  for (int i = 2; i <= N - 1; ++i) {
    const float x = X1 + (i - 1) * h;
    EXPECT_LT(std::abs(RESTMODSHEET::SPLIN2(N, x, X1, X2, c.data()) - y[i - 1]), 1e-6) << i;
    EXPECT_LT(std::abs(3.0 * C(1, i) + C(2, i - 1) - (C(2, i) - 3.0 * C(1, i))), 1e-14) << i;
  }
  // The float just below X2 stays on interval N - 1 and lands next to Y(N).
  const float below = std::nextafter(X2, 0.0f);
  EXPECT_LT(std::abs(RESTMODSHEET::SPLIN2(N, below, X1, X2, c.data()) - y[N - 1]), 1e-5);
  // N = 1 sets the value only.
  std::vector<cd> one(3, cd(7.0));
  const cd y1(2, 3);
  RESTMODSHEET::SPLIN1(1, &y1, one.data());
  EXPECT_EQ(one[0], cd(0.0));
  EXPECT_EQ(one[2], y1);
}

// ---- whole-space cell integrals ------------------------------------------------

void set_frames(double strike1, double dip1, double strike2 = 0, double dip2 = 0) {
  SHEETSTATE& S = SheetState();
  const double d = M_PI / 180;
  S.CosStrike = {std::cos(strike1 * d), std::cos(strike2 * d)};
  S.SinStrike = {std::sin(strike1 * d), std::sin(strike2 * d)};
  S.CosDip = {std::cos(dip1 * d), std::cos(dip2 * d)};
  S.SinDip = {std::sin(dip1 * d), std::sin(dip2 * d)};
}

struct Whole {
  cd E0, Fsu, Fsv, Fdu, Fdv;
};
Whole corige(double X, double Y, double Z, double A, double B, int IF, int IS, cd gamma, int NS) {
  Whole w;
  RESTMODSHEET::CORIGE(X, Y, Z, A, B, IF, IS, gamma, w.E0, w.Fsu, w.Fsv, w.Fdu, w.Fdv, NS);
  return w;
}

TEST(SheetWholeSpace, SimpsonWeights) {
  std::vector<int> w4, w8;
  for (int k = 0; k <= 4; ++k) w4.push_back(simpson_weight(k, 4));
  for (int k = 0; k <= 8; ++k) w8.push_back(simpson_weight(k, 8));
  EXPECT_EQ(w4, (std::vector<int>{1, 4, 2, 4, 1}));
  EXPECT_EQ(w8, (std::vector<int>{1, 4, 2, 4, 2, 4, 2, 4, 1}));
}

TEST(SheetWholeSpace, CellWithItselfIsTheStaticSquare) {
  // int int 1/R over a square of side a from its centre = 4 a ln(1 + sqrt 2);
  // the edge integrals of Q/R^3 across the strike, 4 sqrt(2)/a; single precision.
  const cd gamma = 1e-7 * cd(1, 1);
  for (double a : {1.0, 25.0}) {
    for (auto [st, dp] : {std::pair{0.0, 0.0}, {30.0, 60.0}, {110.0, 90.0}}) {
      set_frames(st, dp);
      const Whole w = corige(0, 0, 0, a, a, 1, 1, gamma, 8);
      // plus the area integral of (exp(-gamma R) - 1)/R, -gamma a^2 to first order
      EXPECT_NEAR(4 * M_PI * w.E0.real() / a, 4 * std::log(1 + std::sqrt(2.0)) - 1e-7 * a, 1e-6)
          << a << ' ' << st;
      EXPECT_NEAR(4 * M_PI * w.Fsu.real() * a, 4 * std::sqrt(2.0), 1e-5) << a << ' ' << st;
      EXPECT_NEAR(4 * M_PI * w.Fdv.real() * a, 4 * std::sqrt(2.0), 1e-5) << a << ' ' << st;
      EXPECT_LT(std::abs(w.Fsv) * a, 1e-6);
      EXPECT_LT(std::abs(w.Fdu) * a, 1e-6);
    }
  }
}

// Adaptive Simpson of a real function on [a, b] to `tol`.
double adaptive(const std::function<double(double)>& f, double a, double b, double tol) {
  std::function<double(double, double, double, double, double, double, int)> step =
      [&](double x0, double x1, double f0, double fm, double f1, double whole, int depth) {
        const double m = (x0 + x1) / 2, l = (x0 + m) / 2, r = (m + x1) / 2;
        const double fl = f(l), fr = f(r);
        const double left = (m - x0) / 6 * (f0 + 4 * fl + fm), right = (x1 - m) / 6 * (fm + 4 * fr + f1);
        if (depth > 40 || std::abs(left + right - whole) < 15 * tol)
          return left + right + (left + right - whole) / 15;
        return step(x0, m, f0, fl, fm, left, depth + 1) + step(m, x1, fm, fr, f1, right, depth + 1);
      };
  const double fa = f(a), fb = f(b), fm = f((a + b) / 2);
  return step(a, b, fa, fm, fb, (b - a) / 6 * (fa + 4 * fm + fb), 0);
}

TEST(SheetWholeSpace, CornerSumsOfARectangleAgainstQuadrature) {
  // Static limit (|gamma| R tiny) for field points in the plane of the cell: the
  // corner sums give (1/4pi) int int 1/R and the edge integrals of Q/R^3.
  set_frames(20, 40);
  const cd gamma = 1e-9 * cd(1, 1);
  const double A = 6, B = 4;
  for (auto [u, v] : {std::pair{6.0, 0.0}, {0.0, -4.0}, {6.0, 4.0}, {1.0, 0.5}}) {
    // source centre minus field point, in the plane: u along strike, v down dip
    const RESTMODSHEET::TSHEETFRAME f = RESTMODSHEET::sheet_frame(SheetState(), 0);
    const double X = u * f.es[0] + v * f.ed[0], Y = u * f.es[1] + v * f.ed[1], Z = u * f.es[2] + v * f.ed[2];
    const Whole w = corige(X, Y, Z, A, B, 1, 1, gamma, 4);
    const double U1 = u - A / 2, U2 = u + A / 2, V1 = v - B / 2, V2 = v + B / 2;
    const double tol = 1e-11;
    auto area = [&](double x) {  // inner integral of 1/R over v', split at the field point
      auto g = [x](double y) { return 1 / std::hypot(x, y); };
      return V1 < 0 && V2 > 0 ? adaptive(g, V1, 0, tol) + adaptive(g, 0, V2, tol) : adaptive(g, V1, V2, tol);
    };
    // outer integral: Gauss-Legendre panels graded towards x = 0 (a log singularity inside)
    auto graded = [&](double a, double b) {  // a the end nearer 0
      double sum = 0;
      for (int j = 0; j < 45; ++j) {
        const double lo = a + (b - a) * std::ldexp(1.0, -j - 1), hi = a + (b - a) * std::ldexp(1.0, -j);
        gauss_legendre::for_each_node(10, [&](double t, double wt) {
          sum += wt * (hi - lo) / 2 * area((lo + hi) / 2 + t * (hi - lo) / 2);
        });
      }
      return sum;
    };
    const double e0 = U1 < 0 && U2 > 0 ? graded(0, U1) * -1 + graded(0, U2) : adaptive(area, U1, U2, tol);
    auto r3 = [](double x, double y) { return std::pow(x * x + y * y, 1.5); };
    const double fsu = adaptive([&](double y) { return U2 / r3(U2, y) - U1 / r3(U1, y); }, V1, V2, tol);
    const double fdu = adaptive([&](double y) { return y / r3(U2, y) - y / r3(U1, y); }, V1, V2, tol);
    const double fsv = adaptive([&](double x) { return x / r3(x, V2) - x / r3(x, V1); }, U1, U2, tol);
    const double fdv = adaptive([&](double x) { return V2 / r3(x, V2) - V1 / r3(x, V1); }, U1, U2, tol);
    const double s = 4 * M_PI;
    EXPECT_NEAR(s * w.E0.real(), e0, 2e-6 * std::abs(e0)) << u << ' ' << v;
    EXPECT_NEAR(s * w.Fsu.real(), fsu, 1e-5 * (std::abs(fsu) + 1 / A)) << u << ' ' << v;
    EXPECT_NEAR(s * w.Fdu.real(), fdu, 1e-5 * (std::abs(fdu) + 1 / A)) << u << ' ' << v;
    EXPECT_NEAR(s * w.Fsv.real(), fsv, 1e-5 * (std::abs(fsv) + 1 / A)) << u << ' ' << v;
    EXPECT_NEAR(s * w.Fdv.real(), fdv, 1e-5 * (std::abs(fdv) + 1 / A)) << u << ' ' << v;
  }
}

// The five integrals of CORIGE by plain Simpson's rule over n intervals per
// direction of the source cell (sheet IS) from the field point on sheet IF.
Whole fine_simpson(double X, double Y, double Z, double A, double B, int IF, int IS, cd gamma, int n) {
  const RESTMODSHEET::TSHEETFRAME src = RESTMODSHEET::sheet_frame(SheetState(), IS - 1),
                                  fld = RESTMODSHEET::sheet_frame(SheetState(), IF - 1);
  auto Q = [&](double up, double vp, std::array<double, 3>& q) {
    const double u0 = src.es[0] * X + src.es[1] * Y + src.es[2] * Z;
    const double v0 = src.ed[0] * X + src.ed[1] * Y + src.ed[2] * Z;
    const double w0 = src.en[0] * X + src.en[1] * Y + src.en[2] * Z;
    for (int i = 0; i < 3; ++i) q[i] = (u0 + up) * src.es[i] + (v0 + vp) * src.ed[i] + w0 * src.en[i];
    return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  };
  cd e0 = 0, fsu = 0, fdu = 0, fsv = 0, fdv = 0;
  std::array<double, 3> q;
  auto dotp = [&](const std::array<double, 3>& e) { return e[0] * q[0] + e[1] * q[1] + e[2] * q[2]; };
  auto G = [&](double R) { return std::exp(-gamma * R) * (1.0 + gamma * R) / (R * R * R); };
  for (int k = 0; k <= n; ++k) {
    const double ck = simpson_weight(k, n), t = -A / 2 + k * A / n, s = -B / 2 + k * B / n;
    for (int l = 0; l <= n; ++l) {
      const double R = Q(t, -B / 2 + l * B / n, q);
      e0 += ck * simpson_weight(l, n) * std::exp(-gamma * R) / R;
    }
    double R = Q(A / 2, s, q);
    cd g = G(R);
    fsu += ck * dotp(fld.es) * g, fdu += ck * dotp(fld.ed) * g;
    R = Q(-A / 2, s, q), g = G(R);
    fsu -= ck * dotp(fld.es) * g, fdu -= ck * dotp(fld.ed) * g;
    R = Q(t, B / 2, q), g = G(R);
    fsv += ck * dotp(fld.es) * g, fdv += ck * dotp(fld.ed) * g;
    R = Q(t, -B / 2, q), g = G(R);
    fsv -= ck * dotp(fld.es) * g, fdv -= ck * dotp(fld.ed) * g;
  }
  const double h = A / n / 3, k = B / n / 3, s = 4 * M_PI;
  return {e0 * h * k / s, fsu * k / s, fsv * h / s, fdu * k / s, fdv * h / s};
}

TEST(SheetWholeSpace, FarCellOfTheOtherSheetAgainstFineSimpson) {
  // Field sheet 1 (strike 0, vertical), source sheet 2 (strike 30, dip 45), in
  // 100 Ohm m at 2 kHz: no subtraction, the plain integrals of the kernels.
  set_frames(0, 90, 30, 45);
  const cd gamma = std::sqrt(cd(0, 7.895683613141212e-06 * 2000 / 100));
  const double X = 60, Y = -25, Z = 35, A = 10, B = 8;
  const Whole w = corige(X, Y, Z, A, B, 1, 2, gamma, 4);
  const Whole ref = fine_simpson(X, Y, Z, A, B, 1, 2, gamma, 1024);
  EXPECT_LT(std::abs(w.E0 - ref.E0), 1e-4 * std::abs(ref.E0));
  for (auto [a, b] : {std::pair{w.Fsu, ref.Fsu}, {w.Fsv, ref.Fsv}, {w.Fdu, ref.Fdu}, {w.Fdv, ref.Fdv}})
    EXPECT_LT(std::abs(a - b), 1e-4 * std::abs(b)) << b;
}

TEST(SheetWholeSpace, NeighboursOnTheOwnSheetHoldAtEveryFrequency) {
  // Cells of 37.5 x 50 m on a sheet of dip 60 in 500 Ohm m: the next cell along
  // strike, down dip, across the diagonal and the one after next along strike,
  // from 1 kHz to 100 kHz by eighths of a decade (|Gamma| times the centre
  // distance 0.15 .. 5). Against a fine rule on the plain kernels, the cell's
  // 4-interval rule holds to a small part of the static coupling at every
  // frequency, and its error grows smoothly (no step from one to the next).
  set_frames(0, 60);
  const RESTMODSHEET::TSHEETFRAME f = RESTMODSHEET::sheet_frame(SheetState(), 0);
  const double A = 37.5, B = 50;
  for (auto [u, v] : {std::pair{A, 0.0}, {0.0, B}, {-A, B}, {2 * A, 0.0}}) {
    const double X = u * f.es[0] + v * f.ed[0], Y = u * f.es[1] + v * f.ed[1], Z = u * f.es[2] + v * f.ed[2];
    // the static size of each integral at the cell's distance R
    const double R = std::hypot(u, v), e0Scale = A * B / (4 * M_PI * R), fScale = A / (4 * M_PI * R * R);
    double last = 0;
    for (double freq = 1e3; freq <= 1.0001e5; freq *= std::pow(10.0, 0.125)) {
      const cd gamma = std::sqrt(cd(0, 7.895683613141212e-06 * freq / 500));
      const Whole w = corige(X, Y, Z, A, B, 1, 1, gamma, 4);
      const Whole ref = fine_simpson(X, Y, Z, A, B, 1, 1, gamma, 512);
      const double err = std::max({std::abs(w.E0 - ref.E0) / e0Scale, std::abs(w.Fsu - ref.Fsu) / fScale,
                                   std::abs(w.Fsv - ref.Fsv) / fScale, std::abs(w.Fdu - ref.Fdu) / fScale,
                                   std::abs(w.Fdv - ref.Fdv) / fScale});
      EXPECT_LT(err, freq <= 1e4 ? 5e-4 : 5e-3) << u << ' ' << v << ' ' << freq;
      if (last > 0) { EXPECT_LT(err, 1.5 * last) << u << ' ' << v << ' ' << freq; }
      last = err;
    }
  }
}

// ---- coupling arrays -----------------------------------------------------------

struct Plate {
  double x, y, z, width, height, strike, dip;
  int ns, nd;
};

struct Host {
  double rho1, rho2, thick1, freq;
};

struct Coupling {
  RealArray CellXY, CellWidth, CellHeight;
  TGREENARRAYS G;
  TCELLGEOMETRY Geo;
  int NGreen = 0;
};

// Loads the plates and the host into the thread's state as the driver would,
// lays out the grid and computes the coupling.
void load(const std::vector<Plate>& plates, const Host& h, Coupling& c) {
  SHEETSTATE& S = SheetState();
  S.NSheet = static_cast<int>(plates.size());
  S.NCellStrikeMax = S.NCellDipMax = 1;
  std::vector<double> dip, strike;
  for (std::size_t j = 0; j < plates.size(); ++j) {
    const Plate& p = plates[j];
    S.SheetX[j] = p.x, S.SheetY[j] = p.y, S.SheetTopZ[j] = p.z;
    S.SheetWidth[j] = p.width, S.SheetHeight[j] = p.height;
    S.NCellStrike[j] = p.ns, S.NCellDip[j] = p.nd;
    S.NCellStrikeMax = std::max(S.NCellStrikeMax, p.ns);
    S.NCellDipMax = std::max(S.NCellDipMax, p.nd);
    dip.push_back(p.dip), strike.push_back(p.strike);
  }
  S.HostRho1 = h.rho1, S.HostRho2 = h.rho2, S.HostThick1 = h.thick1, S.SheetFreq = h.freq;
  S.NSimpHalf = 2;
  RESTMODSHEET::HFILTER();
  c.CellWidth.assign({S.NCellStrikeMax, S.NSheet});
  c.CellHeight.assign({S.NCellDipMax, S.NSheet});
  GRIDABSHEETMOD::GRIDAB(c.CellWidth, c.CellHeight, dip, strike);
  c.NGreen = S.NSheet * S.NCellStrikeMax * S.NCellDipMax;
  c.CellXY.assign({2, c.NGreen});
  c.G.assign(c.NGreen);
  c.Geo.assign(S.NCellStrikeMax, S.NCellDipMax, S.NSheet);
}

// graded: the cell widths and heights of the grid grow by 20 % and 15 % from
// cell to cell, so that no two cell pairs have the same relative geometry.
Coupling couple(const std::vector<Plate>& plates, const Host& h, int mode = 0, bool graded = false) {
  Coupling c;
  load(plates, h, c);
  const SHEETSTATE& S = SheetState();
  for (int s = 1; graded && s <= S.NSheet; ++s) {
    for (int i = 1; i <= S.NCellStrike[s - 1]; ++i) c.CellWidth(i, s) *= 0.8 + 0.2 * i;
    for (int k = 1; k <= S.NCellDip[s - 1]; ++k) c.CellHeight(k, s) *= 0.85 + 0.15 * k;
  }
  GREEN4_NESTEDOPENMP(c.CellXY, c.NGreen, c.G, 0, mode, S.NCellStrikeMax, S.NCellDipMax, S.NSheet,
                      c.CellWidth, c.CellHeight, c.Geo);
  return c;
}

// The coupling of every pair of cells on its own: every Simpson point of the
// source cell (13 along strike with itself) with its kernel formed directly at
// its depth sum, its own transform tables and splines, the column factors and
// the whole-space part.
TGREENARRAYS reference(const Coupling& c) {
  const SHEETSTATE& S = SheetState();
  TGREENARRAYS R;
  R.assign(c.NGreen);
  const cd kappa2 = cd(0, 7.895683613141212e-06 * S.SheetFreq) / S.HostRho2;
  double rmax2 = 0;  // the footprint corners in single precision
  std::vector<std::array<float, 2>> corners;
  for (int s = 1; s <= S.NSheet; ++s) {
    const int ns = S.NCellStrike[s - 1], nd = S.NCellDip[s - 1];
    const double Ls = c.Geo.CellPosS(ns, s) + c.CellWidth(ns, s) / 2;
    const double H = c.Geo.CellPosH(nd, s) + c.Geo.CellHeightH(nd, s) / 2;
    for (double a : {0.0, Ls})
      for (double b : {0.0, H})
        corners.push_back({float(S.SheetCornerX[s - 1] + a * S.CosStrike[s - 1] - b * S.SinStrike[s - 1]),
                           float(S.SheetCornerY[s - 1] + a * S.SinStrike[s - 1] + b * S.CosStrike[s - 1])});
  }
  for (auto& a : corners)
    for (auto& b : corners)
      rmax2 = std::max(rmax2, std::pow(double(a[0]) - b[0], 2) + std::pow(double(a[1]) - b[1], 2));
  const TTABLEGRID grid = table_grid(S, std::sqrt(rmax2));
  std::vector<cd> te(grid.NLam), tm(grid.NLam);
  TRANSFORMTABLES F;
  std::array<std::vector<cd>, 6> spl;
  for (auto& v : spl) v.resize(3 * kNRad);
  auto at = [&](int p, double dx, double dy, double& ux, double& uy, double& rho) {
    const double r = std::hypot(dx, dy);
    rho = std::max(r, grid.RMin);
    ux = r < grid.RMin ? 0.7071068286895752 : dx / rho;
    uy = r < grid.RMin ? 0.7071068286895752 : dy / rho;
    return RESTMODSHEET::SPLIN2(kNRad, float(std::log(rho)), grid.LnMin, grid.LnMax, spl[p].data());
  };
  for (int o = 1; o <= S.NSheet; ++o)
    for (int r = 1; r <= S.NCellDip[o - 1]; ++r)
      for (int cc = 1; cc <= S.NCellStrike[o - 1]; ++cc) {
        const int fn = coupling_index(S, o, r, cc);
        const double fx = c.CellXY(1, fn), fy = c.CellXY(2, fn);
        const double so[2] = {S.CosStrike[o - 1], S.SinStrike[o - 1]}, ho[2] = {-so[1], so[0]};
        const double cdo = S.CosDip[o - 1], sdo = S.SinDip[o - 1];
        for (int s = 1; s <= S.NSheet; ++s)
          for (int k = 1; k <= S.NCellDip[s - 1]; ++k)
            for (int i = 1; i <= S.NCellStrike[s - 1]; ++i) {
              const int n = coupling_index(S, s, k, i);
              const double ss[2] = {S.CosStrike[s - 1], S.SinStrike[s - 1]}, hs[2] = {-ss[1], ss[0]};
              const double cds = S.CosDip[s - 1], sds = S.SinDip[s - 1];
              const double w = c.CellWidth(i, s), hH = c.Geo.CellHeightH(k, s), hV = c.Geo.CellHeightV(k, s);
              const int nstr = fn == n ? 12 : 4;
              double top = S.SheetTopZ[s - 1] - S.HostThick1;  // of row k
              for (int kk = 1; kk < k; ++kk) top += c.CellHeight(kk, s) * S.SinDip[s - 1];
              cd vss = 0, vsd = 0, vds = 0, vdd = 0, gss = 0, gds = 0, gsd = 0, gdd = 0;
              for (int j = 0; j <= 4; ++j) {
                const double zp = top + j * hV / 4;
                depth_kernels(grid, c.Geo.CellDepth(r, o) + zp, te.data(), tm.data());
                hankel_tables(grid, te.data(), tm.data(), F);
                for (int p = 0; p < 6; ++p) RESTMODSHEET::SPLIN1(kNRad, F[p].data(), spl[p].data());
                const double wp = simpson_weight(j, 4), down = j * hH / 4 - hH / 2;
                const double bx = c.CellXY(1, n) + down * hs[0], by = c.CellXY(2, n) + down * hs[1];
                double ux, uy, rho;
                for (double side : {-1.0, 1.0}) {  // strike edges: -g at the back, +g at the front
                  const double px = bx + side * w / 2 * ss[0], py = by + side * w / 2 * ss[1];
                  const cd f5 = at(4, px - fx, py - fy, ux, uy, rho),
                           f6 = at(5, px - fx, py - fy, ux, uy, rho);
                  gss += side * wp * (ux * so[0] + uy * so[1]) * f5;
                  gds += side * wp * ((ux * ho[0] + uy * ho[1]) * cdo * f5 - sdo * f6);
                }
                for (int q = 0; q <= nstr; ++q) {
                  const double t = q * w / nstr - w / 2, px = bx + t * ss[0], py = by + t * ss[1];
                  const double wq = simpson_weight(q, nstr);
                  const cd f1 = at(0, px - fx, py - fy, ux, uy, rho),
                           f2 = at(1, px - fx, py - fy, ux, uy, rho),
                           f3 = at(2, px - fx, py - fy, ux, uy, rho),
                           f4 = at(3, px - fx, py - fy, ux, uy, rho);
                  const cd D = (f4 - f3) / rho;
                  const cd gxx = ux * ux * f1 + uy * uy * f2 + (ux * ux - uy * uy) * D;
                  const cd gyy = uy * uy * f1 + ux * ux * f2 - (ux * ux - uy * uy) * D;
                  const cd gxy = 2 * ux * uy * (D + (f1 - f2) / 2.0);
                  auto dy = [&](const double* a, const double* b) {
                    return a[0] * b[0] * gxx + a[1] * b[1] * gyy + (a[0] * b[1] + a[1] * b[0]) * gxy;
                  };
                  vss += wp * wq * dy(so, ss);
                  vsd += wp * wq * cds * dy(so, hs);
                  vds += wp * wq * cdo * dy(ho, ss);
                  vdd += wp * wq * (cdo * cds * dy(ho, hs) - sdo * sds * f1);
                  if (j == 0 || j == 4) {  // dip edges: -h at the upper, +h at the lower edge
                    const cd f5 = at(4, px - fx, py - fy, ux, uy, rho),
                             f6 = at(5, px - fx, py - fy, ux, uy, rho);
                    const double sg = j == 0 ? -1 : 1;
                    gsd += sg * wq * (ux * so[0] + uy * so[1]) * f5;
                    gdd += sg * wq * ((ux * ho[0] + uy * ho[1]) * cdo * f5 - sdo * f6);
                  }
                }
              }
              const double a = c.CellHeight(k, s) / 12 / (4 * M_PI), b = w / nstr / 3;
              R.GreenVecSS(fn, n) = a * b * vss, R.GreenVecSD(fn, n) = a * b * vsd;
              R.GreenVecDS(fn, n) = a * b * vds, R.GreenVecDD(fn, n) = a * b * vdd;
              R.GreenSS(fn, n) = a * gss, R.GreenDS(fn, n) = a * gds;
              R.GreenSD(fn, n) = b / (4 * M_PI) * gsd, R.GreenDD(fn, n) = b / (4 * M_PI) * gdd;
              Whole ws = corige(c.CellXY(1, n) - fx, c.CellXY(2, n) - fy,
                                c.Geo.CellDepth(k, s) - c.Geo.CellDepth(r, o), w, c.CellHeight(k, s), o, s,
                                std::sqrt(kappa2), fn == n ? 8 : 4);
              const double cosd = so[0] * ss[0] + so[1] * ss[1], sind = ss[0] * so[1] - so[0] * ss[1];
              R.GreenVecSS(fn, n) += cosd * ws.E0;
              R.GreenVecSD(fn, n) += cds * sind * ws.E0;
              R.GreenVecDS(fn, n) -= cdo * sind * ws.E0;
              R.GreenVecDD(fn, n) += (cdo * cds * cosd + sdo * sds) * ws.E0;
              R.GreenSS(fn, n) += ws.Fsu + kappa2 * R.GreenVecSS(fn, n);
              R.GreenSD(fn, n) += ws.Fsv + kappa2 * R.GreenVecSD(fn, n);
              R.GreenDS(fn, n) += ws.Fdu + kappa2 * R.GreenVecDS(fn, n);
              R.GreenDD(fn, n) += ws.Fdv + kappa2 * R.GreenVecDD(fn, n);
            }
      }
  return R;
}

double max_abs(const CouplingArray& a) {
  double m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a.data()[i]));
  return m;
}

// Largest difference of the two sets of arrays, relative to the largest element
// of the four vector-potential arrays, or of the four complete ones (elements
// that vanish by symmetry hold rounding noise only).
double max_rel_diff(const TGREENARRAYS& x, const TGREENARRAYS& y) {
  double d = 0;
  const auto xa = x.all(), ya = y.all();
  for (int group = 0; group < 2; ++group) {
    double scale = 0;
    for (int a = 4 * group; a < 4 * group + 4; ++a) scale = std::max(scale, max_abs(*ya[a]));
    for (int a = 4 * group; a < 4 * group + 4; ++a)
      for (std::size_t i = 0; i < ya[a]->size(); ++i)
        d = std::max(d, std::abs(xa[a]->data()[i] - ya[a]->data()[i]) / scale);
  }
  return d;
}

const Host kTwoLayer{30, 100, 20, 1000};

TEST(SheetCoupling, EqualsTheCellByCellReference) {
  const Plate dipping{10, -5, 35, 60, 30, 25, 65, 3, 2};
  const Plate second{-40, 20, 50, 45, 24, 140, 40, 3, 2};
  const Plate parallel{-30, 40, 45, 60, 36, 25, 40, 3, 3};  // strike and cell width of `dipping`
  // Graded cells: every pair is computed on its own, as in the reference.
  const std::vector<std::vector<Plate>> graded = {
      {{0, 0, 40, 20, 20, 0, 0, 1, 1}},    // one cell
      {{0, 0, 40, 40, 20, 15, 30, 2, 1}},  // two cells in a row
      {dipping},
      {dipping, second},
  };
  for (std::size_t k = 0; k < graded.size(); ++k) {
    const Coupling c = couple(graded[k], kTwoLayer, 0, true);
    EXPECT_LT(max_rel_diff(c.G, reference(c)), 1e-12) << k;
  }
  // Uniform grids: one computed pair serves all pairs of its relative geometry
  // (strike offset, row offset, depth sum, reflection along strike). The pairs
  // it serves have other absolute positions, and the coupling rounds positions,
  // distances and ln r to single precision: the served values may move by a
  // few float roundings of one of them, about 1e-7 of the value.
  const std::vector<std::vector<Plate>> uniform = {
      {{0, 0, 40, 80, 45, 25, 65, 4, 3}},
      {{0, 0, 40, 80, 45, 25, 90, 4, 3}},  // vertical: points straight below the field point
      {dipping, parallel},
      {dipping, second},
  };
  for (std::size_t k = 0; k < uniform.size(); ++k) {
    const Coupling c = couple(uniform[k], kTwoLayer);
    EXPECT_LT(max_rel_diff(c.G, reference(c)), 1e-6) << k;
  }
}

TEST(SheetCoupling, UnusedCellNumbersKeepZeroRowsAndColumns) {
  // Sheets of 3 x 2 and 2 x 1 cells: numbers 9..12 of the second block are no cell.
  const Coupling c = couple({{0, 0, 40, 60, 30, 0, 45, 3, 2}, {70, 0, 40, 40, 20, 90, 60, 2, 1}}, kTwoLayer);
  ASSERT_EQ(c.NGreen, 12);
  for (const CouplingArray* a : c.G.all())
    for (int n = 1; n <= 12; ++n)
      for (int u = 9; u <= 12; ++u) {
        EXPECT_EQ((*a)(u, n), cd(0.0));
        EXPECT_EQ((*a)(n, u), cd(0.0));
      }
  EXPECT_NE(c.G.GreenSS(8, 1), cd(0.0));
}

TEST(SheetCoupling, WholeSpaceModeHoldsTheCellIntegralsOnly) {
  const std::vector<Plate> plates = {{10, -5, 35, 60, 30, 25, 65, 3, 2},
                                     {-40, 20, 50, 45, 24, 140, 40, 3, 2}};
  const Coupling full = couple(plates, kTwoLayer);
  const Coupling ws = couple(plates, kTwoLayer, 1);
  const SHEETSTATE& S = SheetState();
  const cd kappa2 = cd(0, 7.895683613141212e-06 * S.SheetFreq) / S.HostRho2;
  // field cell (1, 2, 3), source cells (1, 1, 1), (1, 2, 3) and (2, 1, 2)
  const int fn = coupling_index(S, 1, 2, 3);
  for (auto [s, k, i] : {std::array{1, 1, 1}, {1, 2, 3}, {2, 1, 2}}) {
    const int n = coupling_index(S, s, k, i);
    const Whole w = corige(ws.CellXY(1, n) - ws.CellXY(1, fn), ws.CellXY(2, n) - ws.CellXY(2, fn),
                           ws.Geo.CellDepth(k, s) - ws.Geo.CellDepth(2, 1), ws.CellWidth(i, s),
                           ws.CellHeight(k, s), 1, s, std::sqrt(kappa2), n == fn ? 8 : 4);
    const double c1 = S.CosStrike[0], s1 = S.SinStrike[0], c2 = S.CosStrike[s - 1], s2 = S.SinStrike[s - 1];
    EXPECT_EQ(ws.G.GreenVecSS(fn, n), (c1 * c2 + s1 * s2) * w.E0);
    EXPECT_EQ(ws.G.GreenSS(fn, n), w.Fsu + kappa2 * ws.G.GreenVecSS(fn, n));
    EXPECT_EQ(ws.G.GreenSD(fn, n), w.Fsv + kappa2 * ws.G.GreenVecSD(fn, n));
    EXPECT_EQ(ws.G.GreenDS(fn, n), w.Fdu + kappa2 * ws.G.GreenVecDS(fn, n));
    EXPECT_EQ(ws.G.GreenDD(fn, n), w.Fdv + kappa2 * ws.G.GreenVecDD(fn, n));
    // the layered part is there in the full coupling
    EXPECT_GT(std::abs(full.G.GreenVecSS(fn, n) - ws.G.GreenVecSS(fn, n)), 1e-6 * std::abs(w.E0));
  }
}

TEST(SheetCoupling, HalfSpaceTransformsMatchSommerfeldIntegrals) {
  // Uniform host below air: R_TM = 1, R_TE = (u - lambda)/(u + lambda). F1..F6
  // at the table radii against Gauss-Legendre panels of the Bessel integrals
  // (the kernels decay as exp(-lambda zsum)); the filter reaches about 1e-5.
  SHEETSTATE& S = SheetState();
  S.HostRho1 = S.HostRho2 = 100, S.HostThick1 = 0, S.SheetFreq = 500;
  RESTMODSHEET::HFILTER();
  const double zsum = 30;
  const TTABLEGRID g = table_grid(S, 400);
  std::vector<cd> te(g.NLam), tm(g.NLam);
  depth_kernels(g, zsum, te.data(), tm.data());
  TRANSFORMTABLES F;
  hankel_tables(g, te.data(), tm.data(), F);
  const cd kappa = cd(0, 7.895683613141212e-06 * S.SheetFreq) / S.HostRho2;
  for (int l : {6, 16, 26}) {
    const double r = g.Radius[l - 1];
    std::array<cd, 6> ref{};
    const double top = 60 / zsum, h = std::min({M_PI / (2 * r), 0.25 / zsum, std::sqrt(std::abs(kappa)) / 2});
    const int panels = static_cast<int>(std::ceil(top / h));
    for (int p = 0; p < panels; ++p)
      gauss_legendre::for_each_node(12, [&](double x, double wt) {
        const double lam = (p + 0.5 + x / 2) * h, ww = wt * h / 2;
        const cd u = std::sqrt(lam * lam + kappa);
        const cd ktm = lam * std::exp(-u * zsum) / u, kte = (u - lam) / (u + lam) * ktm;
        const double j0 = std::cyl_bessel_j(0.0, lam * r), j1 = std::cyl_bessel_j(1.0, lam * r);
        const cd k[6] = {ktm * j0, kte * j0, ktm / lam * j1, kte / lam * j1, lam * ktm * j1, u * ktm * j0};
        for (int i = 0; i < 6; ++i) ref[i] += ww * k[i];
      });
    for (int i = 0; i < 6; ++i)
      EXPECT_LT(std::abs(F[i][l - 1] - ref[i]), 1e-4 * std::abs(ref[i])) << "F" << i + 1 << " r " << r;
  }
}

TEST(SheetCoupling, TurningTheGeometryAboutZChangesNothing) {
  std::vector<Plate> plates = {{10, -5, 35, 60, 30, 25, 65, 3, 2}, {-40, 20, 50, 45, 24, 140, 40, 3, 2}};
  const Coupling a = couple(plates, kTwoLayer);
  const double t = 30 * M_PI / 180;
  for (Plate& p : plates) {
    const double x = p.x * std::cos(t) - p.y * std::sin(t), y = p.x * std::sin(t) + p.y * std::cos(t);
    p.x = x, p.y = y, p.strike += 30;
  }
  const Coupling b = couple(plates, kTwoLayer);
  EXPECT_LT(max_rel_diff(b.G, a.G), 1e-4);
}

TEST(SheetCoupling, VectorPotentialArraysAreReciprocal) {
  // G_ab(field m, source n) = G_ba(field n, source m) of the reciprocal layered
  // host, up to the difference between a cell average and its centre value.
  for (const Plate& p : {Plate{0, 0, 30, 60, 40, 0, 0, 6, 4}, Plate{0, 0, 30, 60, 40, 35, 50, 6, 4}}) {
    const Coupling c = couple({p}, kTwoLayer);
    const int n = c.NGreen;
    double dss = 0, ddd = 0, dsd = 0, scale = 0;
    for (int m = 1; m <= n; ++m)
      for (int k = 1; k <= n; ++k) {
        if (m == k) continue;
        scale = std::max(scale, std::abs(c.G.GreenVecSS(m, k)));
        dss = std::max(dss, std::abs(c.G.GreenVecSS(m, k) - c.G.GreenVecSS(k, m)));
        ddd = std::max(ddd, std::abs(c.G.GreenVecDD(m, k) - c.G.GreenVecDD(k, m)));
        dsd = std::max(dsd, std::abs(c.G.GreenVecSD(m, k) - c.G.GreenVecDS(k, m)));
      }
    EXPECT_LT(dss, 1e-3 * scale) << p.dip;
    EXPECT_LT(ddd, 1e-3 * scale) << p.dip;
    EXPECT_LT(dsd, 1e-3 * scale) << p.dip;
  }
}

TEST(SheetCoupling, CellRefinementConverges) {
  // The vector potential at the plate centre of a uniform strike current over
  // the whole plate: one cell, and the row sums of the centre cell of 3 x 3 and
  // 9 x 9 grids. The finer sums approach each other faster than the 1 x 1 value.
  auto centre_sum = [](int n) {
    const Coupling c = couple({{0, 0, 50, 90, 90, 20, 30, n, n}}, kTwoLayer);
    const SHEETSTATE& S = SheetState();
    const int f = coupling_index(S, 1, (n + 1) / 2, (n + 1) / 2);
    cd sum = 0;
    for (int k = 1; k <= c.NGreen; ++k) sum += c.G.GreenVecSS(f, k);
    return sum;
  };
  const cd s1 = centre_sum(1), s3 = centre_sum(3), s9 = centre_sum(9);
  const double d13 = std::abs(s1 - s3), d39 = std::abs(s3 - s9);
  EXPECT_LT(d39, 0.2 * d13);
  EXPECT_LT(d39, 1e-5 * std::abs(s9));
}

TEST(SheetCoupling, DumpOnlyBehindItsSwitch) {
  Coupling c;
  load({{0, 0, 40, 40, 20, 15, 30, 2, 1}}, kTwoLayer, c);
  const SHEETSTATE& S = SheetState();
  for (int sw : {0, 1}) {
    std::ostringstream out;
    GREEN4_NESTEDOPENMP(c.CellXY, c.NGreen, c.G, sw, 0, S.NCellStrikeMax, S.NCellDipMax, S.NSheet,
                        c.CellWidth, c.CellHeight, c.Geo, &out);
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), sw == 0 ? 0 : 8 * (1 + 4)) << sw;
    if (sw == 1) {
      std::istringstream in(text);
      std::string name;
      int o, r, i, s, k, j;
      double re, im;
      in >> name >> o >> r >> i >> s >> k >> j >> re >> im;
      EXPECT_EQ(name, "GreenVecSS");
      EXPECT_EQ(cd(re, im), c.G.GreenVecSS(1, 1));
    }
  }
}

TEST(SheetCoupling, OneAndFourInnerThreadsGiveTheSameArrays) {
  const std::vector<Plate> plates = {{10, -5, 35, 60, 30, 25, 65, 3, 4},
                                     {-40, 20, 50, 45, 24, 140, 40, 3, 4}};
  test_support::set_threads(1);
  const Coupling one = couple(plates, kTwoLayer);
  test_support::set_threads(4);
  const Coupling four = couple(plates, kTwoLayer);
  // Nested inside an outer region of thread mode 3: two outer threads, four inner each.
  test_support::set_threads(2, true, 4);
  std::vector<Coupling> nested(2);
  const bool outer = MPARALLEL::STARTOPENMP(3, 1);
#pragma omp parallel num_threads(2) if (outer)
  { nested[omp_get_thread_num()] = couple(plates, kTwoLayer); }
  MPARALLEL::RETURNOLDTHREADNUM();
  test_support::set_threads(1);
  for (const Coupling* c : std::vector<const Coupling*>{&four, &nested[0], &nested[1]}) {
    const auto x = c->G.all(), y = one.G.all();
    for (int a = 0; a < 8; ++a)
      for (std::size_t i = 0; i < y[a]->size(); ++i)
        ASSERT_EQ(x[a]->data()[i], y[a]->data()[i]) << a << ' ' << i;
  }
}

}  // namespace
