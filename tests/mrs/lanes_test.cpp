// The vector-lane routines of the MRS near-wire rule against their scalar
// twins: the sines of the kernel reduction against the library's, the
// polarisation ellipses of a row against ELLIPDECOMP, the static field of a row
// against ADDSTATICLOOPFIELD. Rows of 1 to 33 points cover every lane remainder
// of 2-, 4- and 8-wide lanes; a sentinel past each row catches a write beyond it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "mrs/mmrsprocedures.hpp"

namespace {

using namespace MMRSPROCEDURES;
using cd = std::complex<double>;
using Vec = std::vector<double>;
using CVec = std::vector<cd>;
using Wires = std::vector<std::array<double, 4>>;

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr std::size_t kCounts[] = {1, 3, 7, 8, 9, 17, 33};
constexpr double kSentinel = 12345.678;

double ulp(double y) {
  const double a = std::fabs(y);
  return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

// Sines and cosines: the lanes take k pi/2 off in three parts (the first two
// exact in their products up to about 1.6e6 rad, the third to full precision)
// and evaluate a polynomial of 1 ulp on [-pi/4, pi/4]; the last steps of the
// reduction, the polynomial and the library's own half ulp add to 2 ulp of the
// value, next to every zero of sin and cos too, where the reduced argument
// keeps its relative accuracy (the doubles next to k pi/2 catch a part of
// pi/2 left out: 1e-31 k of it is up to 5e4 ulp there). A row with an
// argument from 1e6 up takes the library's values.
TEST(MrsLanes, SinesFollowTheLibrary) {
  std::mt19937_64 rng(131);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Range {
    const char* name;
    double (*draw)(std::mt19937_64&, std::uniform_real_distribution<double>&);
  };
  const Range ranges[] = {
      // Small arguments, relative accuracy: 1e-300 to 1 rad, either sign.
      {"small",
       [](std::mt19937_64& g, std::uniform_real_distribution<double>& u) {
         return (u(g) < 0.5 ? -1.0 : 1.0) * std::pow(10.0, -300.0 * u(g));
       }},
      // Tip angles and phases of shallow planes at large pulse moments.
      {"phases",
       [](std::mt19937_64& g, std::uniform_real_distribution<double>& u) { return 6e4 * (u(g) - 0.5); }},
      // The doubles next to k pi/2, k up to 2e4: sin or cos near a zero.
      {"zeros",
       [](std::mt19937_64& g, std::uniform_real_distribution<double>& u) {
         double x = std::floor(2e4 * u(g)) * 1.5707963267948966;
         for (int s = static_cast<int>(8.0 * u(g)) - 4; s != 0; s += s > 0 ? -1 : 1)
           x = std::nextafter(x, s > 0 ? 1e300 : -1e300);
         return u(g) < 0.5 ? -x : x;
       }},
      // Up to the lanes' limit.
      {"limit", [](std::mt19937_64& g,
                   std::uniform_real_distribution<double>& u) { return -1e6 + 2e6 * u(g) * (1.0 - 1e-12); }},
  };
  for (const Range& r : ranges) {
    for (int round = 0; round < 200; ++round)
      for (const std::size_t n : kCounts) {
        Vec x(n);
        for (double& v : x) v = r.draw(rng, unit);
        Vec s(n + 1, kSentinel), c(n + 1, kSentinel), s_only(n + 1, kSentinel);
        SINES(x.data(), s.data(), c.data(), n);
        SINES(x.data(), s_only.data(), nullptr, n);
        ASSERT_EQ(s[n], kSentinel) << r.name << " n " << n;
        ASSERT_EQ(c[n], kSentinel) << r.name << " n " << n;
        ASSERT_EQ(s_only[n], kSentinel) << r.name << " n " << n;
        for (std::size_t i = 0; i < n; ++i) {
          const double rs = std::sin(x[i]), rc = std::cos(x[i]);
          EXPECT_LE(std::fabs(s[i] - rs), 2.0 * ulp(rs)) << r.name << " x " << x[i] << " n " << n;
          EXPECT_LE(std::fabs(c[i] - rc), 2.0 * ulp(rc)) << r.name << " x " << x[i] << " n " << n;
          EXPECT_EQ(s_only[i], s[i]) << r.name << " x " << x[i];
        }
      }
  }
  // One argument at or beyond the limit anywhere in a row sends the row to the
  // library.
  for (const std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{8}}) {
    Vec x{0.5, -3.0, 1e-8, 2.5e3, -7.0e5, 1.0, 2.0, 3.0, 4.0};
    x[at] = at == 4 ? -1e6 : 3.3e7;
    Vec s(9), c(9);
    SINES(x.data(), s.data(), c.data(), 9);
    for (std::size_t i = 0; i < 9; ++i) {
      EXPECT_EQ(s[i], std::sin(x[i])) << "x " << x[i];
      EXPECT_EQ(c[i], std::cos(x[i])) << "x " << x[i];
    }
  }
}

// Ellipses: both routines form P = H - b (b.H) alike and then E = |P|^2,
// S = P.P and |S| in different orders, so E, |S| and E - |S| may differ by
// dE = 8 eps E + 4 |P| dP, dP = 4 eps |H| (the projection's rounding, which
// dominates where H nearly follows b). Hence alpha = c sqrt(E + |S|) within
// 4 eps alpha + c dE / sqrt(E); beta = c sqrt(E - |S|) within
// c min(sqrt(2 dE), 2 c dE / |beta|) (a near-linear field's beta is a square
// root of rounding); the phase sqrt(S / |S|) within 2 dE / |S| + 4 eps (a
// near-circular field has none) and u within |P| / alpha times the phase's
// and alpha's relative bounds. Next to the branch cut of the root (S / |S|
// near -1) phase and u may both change sign: the same ellipse.
TEST(MrsLanes, EllipsesEqualTheScalarDecomposition) {
  std::mt19937_64 rng(1131);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto unif = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
  // A point's perpendicular part P = phase (A u + i B b x u) and its share
  // along b (times |P|): kinds of points, each row cycling through them.
  struct Kind {
    const char* name;
    double ratio;  // B / A; 2 draws one in (-1, 1)
    double along;  // the part along b over |P|; -1 draws one in (-3, 3)
    bool cut;      // phase next to the branch cut of sqrt(S / |S|)
  };
  const Kind kinds[] = {
      {"general", 2.0, -1.0, false},
      {"linear", 0.0, 1.0, false},
      {"nearly linear", 1e-9, 0.5, false},
      {"nearly linear -", -3e-6, 2.0, false},
      {"nearly circular", 1.0 - 1e-7, 0.3, false},
      {"circular", -1.0, 0.0, false},
      {"along b", 0.4, 1e6, false},
      {"nearly along b", -0.7, 1e10, false},
      {"branch cut", 0.2, 1.0, true},
      {"zero", 0.0, 0.0, false},
  };
  const double deg = 3.141592653589793 / 180.0;
  const std::array<double, 2> fields[] = {{90.0, 0.0}, {60.0, 0.0}, {0.0, 0.0}, {64.3, -7.2}, {-38.5, 121.0}};
  int point = 0;
  for (const auto& f : fields) {
    const double ci = std::cos(f[0] * deg), si = std::sin(f[0] * deg);
    const std::array<double, 3> b{ci * std::cos(f[1] * deg), -ci * std::sin(f[1] * deg), si};
    for (int round = 0; round < 6; ++round)
      for (const std::size_t n : kCounts) {
        CVec hx(n), hy(n), hz(n);
        std::vector<const Kind*> kind(n);
        for (std::size_t i = 0; i < n; ++i, ++point) {
          const Kind& k = kinds[static_cast<std::size_t>(point) % std::size(kinds)];
          kind[i] = &k;
          if (std::string_view(k.name) == "zero") continue;
          // u: a random direction less its part along b; v = b x u.
          std::array<double, 3> u{unif(-1, 1), unif(-1, 1), unif(-1, 1)};
          const double ub = u[0] * b[0] + u[1] * b[1] + u[2] * b[2];
          for (int j = 0; j < 3; ++j) u[j] -= ub * b[j];
          const double un = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
          for (double& v : u) v /= un;
          const std::array<double, 3> v{b[1] * u[2] - b[2] * u[1], b[2] * u[0] - b[0] * u[2],
                                        b[0] * u[1] - b[1] * u[0]};
          const double size = std::pow(10.0, unif(-9.0, -3.0));  // T/A of the kernel's fields
          const double A = size, B = size * (k.ratio == 2.0 ? unif(-1, 1) : k.ratio);
          const double angle = k.cut ? 3.141592653589793 / 2 + unif(-1e-13, 1e-13) : unif(-3.2, 3.2);
          const cd phase = std::polar(1.0, angle);
          const cd along = size * (k.along < 0.0 ? unif(-3, 3) : k.along) * std::polar(1.0, unif(-3.2, 3.2));
          const cd p[3] = {phase * cd(A * u[0], B * v[0]), phase * cd(A * u[1], B * v[1]),
                           phase * cd(A * u[2], B * v[2])};
          hx[i] = p[0] + b[0] * along;
          hy[i] = p[1] + b[1] * along;
          hz[i] = p[2] + b[2] * along;
        }
        CVec ra(n), rb(n), rp(n), rux(n), ruy(n), ruz(n);
        ELLIPDECOMP(f[0], f[1], hx, hy, hz, ra, rb, rp, static_cast<int>(n), 1, rux, ruy, ruz);
        CVec la(n + 1, kSentinel), lb(n + 1, kSentinel), lp(n + 1, kSentinel), lux(n + 1, kSentinel),
            luy(n + 1, kSentinel), luz(n + 1, kSentinel);
        ELLIPSEROW(f[0], f[1], hx.data(), hy.data(), hz.data(), la.data(), lb.data(), lp.data(), lux.data(),
                   luy.data(), luz.data(), n);
        // Without the axis: the same values, nothing written to the axis.
        CVec na(n + 1, kSentinel), nb(n + 1, kSentinel), np(n + 1, kSentinel);
        ELLIPSEROW(f[0], f[1], hx.data(), hy.data(), hz.data(), na.data(), nb.data(), np.data(), nullptr,
                   nullptr, nullptr, n);
        for (const CVec* out : {&la, &lb, &lp, &lux, &luy, &luz, &na, &nb, &np})
          ASSERT_EQ((*out)[n], kSentinel) << "n " << n;
        for (std::size_t i = 0; i < n; ++i) {
          const auto where = [&] {
            return testing::Message()
                   << kind[i]->name << ", field " << f[0] << " " << f[1] << ", n " << n << ", point " << i;
          };
          EXPECT_EQ(na[i], la[i]) << where();
          EXPECT_EQ(nb[i], lb[i]) << where();
          EXPECT_EQ(np[i], lp[i]) << where();
          // E and S of P as formed from H (in long double).
          using ld = long double;
          const ld hb_r = b[0] * ld(hx[i].real()) + b[1] * ld(hy[i].real()) + b[2] * ld(hz[i].real());
          const ld hb_i = b[0] * ld(hx[i].imag()) + b[1] * ld(hy[i].imag()) + b[2] * ld(hz[i].imag());
          const std::complex<ld> p[3] = {{hx[i].real() - b[0] * hb_r, hx[i].imag() - b[0] * hb_i},
                                         {hy[i].real() - b[1] * hb_r, hy[i].imag() - b[1] * hb_i},
                                         {hz[i].real() - b[2] * hb_r, hz[i].imag() - b[2] * hb_i}};
          const double E = double(std::norm(p[0]) + std::norm(p[1]) + std::norm(p[2]));
          const double S = double(std::abs(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
          const double H = std::sqrt(std::norm(hx[i]) + std::norm(hy[i]) + std::norm(hz[i]));
          const double P = std::sqrt(E), dE = 8 * kEps * E + 16 * kEps * P * H;
          const double c = double(0.70710677f), alpha = ra[i].real(), beta = std::abs(rb[i]);
          EXPECT_EQ(ra[i].imag(), 0.0) << where();
          EXPECT_LE(std::abs(la[i] - ra[i]), 4 * kEps * alpha + (E > 0 ? c * dE / P : 0.0)) << where();
          const double tol_beta = 2 * c * std::min(std::sqrt(2 * dE), beta > 0 ? 2 * c * dE / beta : 1e300);
          EXPECT_LE(std::abs(lb[i] - rb[i]), tol_beta + 4 * kEps * beta) << where();
          if (kind[i]->ratio == 2.0) { EXPECT_EQ(lb[i].real() < 0, rb[i].real() < 0) << where(); }
          // The phase and the axis where S is well above its rounding.
          if (!(S > 1e3 * dE)) continue;
          const double tol_phase = 2 * dE / S + 4 * kEps;
          const double sign = std::abs(lp[i] - rp[i]) <= std::abs(lp[i] + rp[i]) ? 1.0 : -1.0;
          if (sign < 0) { EXPECT_LE(std::abs(rp[i].real()), tol_phase) << where(); }
          EXPECT_LE(std::abs(lp[i] - sign * rp[i]), tol_phase) << where();
          const double tol_u = P / alpha * (tol_phase + 4 * kEps + c * dE / (P * alpha)) +
                               16 * kEps * H / alpha;
          for (const auto& [l, r] : {std::pair{&lux, &rux}, std::pair{&luy, &ruy}, std::pair{&luz, &ruz}})
            EXPECT_LE(std::abs((*l)[i] - sign * (*r)[i]), tol_u) << where();
        }
      }
  }
}

// Static rows: each wire's field is the same closed form in both routines, but
// the scalar one takes the wire's direction as cos and sin of its angle and
// sums the wires before adding, so a point's coordinates in a wire's frame may
// differ by eps times its distance D from the wire's start plus the length.
// A wire whose nearest point is R away gives at most 1/(2 pi R), changing by at
// most that over R: a wire adds 8 eps (1 + D / R) / (2 pi R) to the bound, and
// the field added to 8 eps of it. The bound is about 5e-13 of the field at most
// points, more where the wires' fields cancel; the routines differ by 2e-15 of
// it at the median point.
TEST(MrsLanes, StaticRowsEqualTheLoopField) {
  std::mt19937_64 rng(2131);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto unif = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
  const double h = 25.0;
  // The square of side 50; an eight of two such squares in opposite senses (its
  // middle wire twice, one of each loop); an oblique pentagon.
  const Wires square{{-h, -h, h, -h}, {h, -h, h, h}, {h, h, -h, h}, {-h, h, -h, -h}};
  const Wires eight{{-2 * h, -h, 0, -h}, {0, -h, 0, h},         {0, h, -2 * h, h},  {-2 * h, h, -2 * h, -h},
                    {0, h, 2 * h, h},    {2 * h, h, 2 * h, -h}, {2 * h, -h, 0, -h}, {0, -h, 0, h}};
  Wires pentagon;
  for (int k = 0; k < 5; ++k) {
    const double a0 = 0.3 + 1.2566370614359172 * k, a1 = a0 + 1.2566370614359172;
    pentagon.push_back({40 * std::cos(a0), 40 * std::sin(a0), 40 * std::cos(a1), 40 * std::sin(a1)});
  }
  struct Case {
    const char* name;
    const Wires* wires;
    double depth;
  };
  const Case cases[] = {{"square", &square, 0.01},   {"square", &square, 0.3}, {"square", &square, 7.0},
                        {"eight", &eight, 0.01},     {"eight", &eight, 1.5},   {"pentagon", &pentagon, 0.02},
                        {"pentagon", &pentagon, 4.0}};
  for (const Case& c : cases) {
    const Wires& w = *c.wires;
    // Rows: under the lower wires (through the corners), just inside them,
    // just inside the upper wires, through the middle and anywhere.
    for (const double y : {-h, -h + 0.3 * c.depth, h - 1e-3 * c.depth, 0.0, unif(-40.0, 40.0)})
      for (const std::size_t n : kCounts) {
        // Points under each wire line, at the corners and ends, just beyond
        // them, and near the wires at a few depths; the rest anywhere.
        Vec x(n);
        for (std::size_t i = 0; i < n; ++i) {
          const double line = std::array{-2 * h, -h, 0.0, h, 2 * h}[i % 5];
          const double off = c.depth * std::pow(10.0, unif(-3.0, 1.0)) * (unit(rng) < 0.5 ? -1 : 1);
          x[i] = i % 4 == 0 ? line : i % 4 == 1 ? line + off : i % 4 == 2 ? unif(-60.0, 60.0) : line - off;
        }
        CVec rx(n), ry(n), rz(n);
        for (std::size_t i = 0; i < n; ++i)
          rx[i] = ry[i] = rz[i] = cd(unif(-1, 1), unif(-1, 1)) / (4 * c.depth);
        CVec lx(rx), ly(ry), lz(rz);
        for (CVec* v : {&lx, &ly, &lz}) v->push_back(kSentinel);
        const CVec fx(rx);
        ADDSTATICLOOPFIELD(w, c.depth, false, x, std::array{y}, rx, ry, rz);
        STATICROW(w, c.depth, x, y, lx.data(), ly.data(), lz.data());
        ASSERT_EQ(lx[n], kSentinel);
        ASSERT_EQ(ly[n], kSentinel);
        ASSERT_EQ(lz[n], kSentinel);
        for (std::size_t i = 0; i < n; ++i) {
          double bound = 8 * kEps * std::abs(fx[i]);
          for (const auto& s : w) {
            const double dx = s[2] - s[0], dy = s[3] - s[1], length = std::hypot(dx, dy);
            const double qx = x[i] - s[0], qy = y - s[1];
            const double along = (qx * dx + qy * dy) / length, across = (qy * dx - qx * dy) / length;
            const double beyond = std::max({0.0, -along, along - length});
            const double R = std::sqrt(beyond * beyond + across * across + c.depth * c.depth);
            bound += 8 * kEps * (1 + (std::hypot(qx, qy) + length) / R) / (2 * 3.141592653589793 * R);
          }
          const testing::Message where = testing::Message() << c.name << " depth " << c.depth << " y " << y
                                                            << " n " << n << " x " << x[i];
          EXPECT_LE(std::abs(lx[i] - rx[i]), bound) << where;
          EXPECT_LE(std::abs(ly[i] - ry[i]), bound) << where;
          EXPECT_LE(std::abs(lz[i] - rz[i]), bound) << where;
        }
      }
  }
}

}  // namespace
