// Independent reference for the Hankel transforms of the tests:
//     F(r) = int_0^inf f(lambda) J_n(lambda r) dlambda,  n = 0 or 1,
// in long double, by adaptive Gauss-Legendre (15 points, bisection until two
// levels agree to 1e-13 of the integral of |f J_n|) between the zeros of J_n(lambda r),
// the partial sums past a head extrapolated by Wynn's epsilon algorithm until
// three estimates in a row agree to 1e-12 or two entries of the table are
// equal (the sums no longer change). A branch point of f at lambda = b
// (1/sqrt) is an interval end, and the intervals at it or nearer to it than
// their own length take lambda = b -+ s^2, in which f is analytic.
// And the TE reflection coefficient of a layered earth, from its own admittance
// recursion in long double. Slow (milliseconds per radius): a few radii per test.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace href {

using ld = long double;
using cld = std::complex<long double>;
using Integrand = std::function<cld(ld)>;

// J_n(x), n = 0 or 1, x >= 0: the power series up to x = 17 (its largest term,
// 2e5, leaves 2e-14 absolute in long double), Hankel's asymptotic expansion
// beyond, summed to its smallest term (2e-15 at x = 17, falling as exp(-2x)).
inline ld bessel(int n, ld x) {
  if (x <= 17.0L) {
    const ld h = 0.5L * x, h2 = h * h;
    ld t = n == 0 ? 1.0L : h, s = t;
    for (int k = 1; k < 200; ++k) {
      t *= -h2 / (static_cast<ld>(k) * (k + n));
      s += t;
      if (std::abs(t) < 1e-22L * std::abs(s) && k > h) break;
    }
    return s;
  }
  const ld mu = 4.0L * n * n, y = 8.0L * x;
  ld P = 1.0L, Q = 0.0L, a = 1.0L, last = 1.0L;
  for (int k = 1; k < 60; ++k) {
    const ld odd = 2.0L * k - 1.0L;
    a *= (mu - odd * odd) / (k * y);
    if (std::abs(a) > last) break;
    last = std::abs(a);
    const ld term = (k / 2) % 2 == 0 ? a : -a;  // signs +, +, -, -, ... by k = 1, 2, 3, 4
    if (k % 2 == 1) Q += ((k - 1) / 2) % 2 == 0 ? a : -a;
    else P += term;
    if (last < 1e-22L) break;
  }
  const ld chi = x - (0.5L * n + 0.25L) * std::numbers::pi_v<ld>;
  return std::sqrt(2.0L / (std::numbers::pi_v<ld> * x)) * (P * std::cos(chi) - Q * std::sin(chi));
}

// m-th zero of J_n (McMahon's start, Newton in long double), cached per order.
inline ld zero(int n, int m) {
  static std::array<std::vector<ld>, 2> cache;
  std::vector<ld>& z = cache[n];
  while (static_cast<int>(z.size()) < m) {
    const int k = static_cast<int>(z.size()) + 1;
    const ld b = (k + 0.5L * n - 0.25L) * std::numbers::pi_v<ld>, mu = 4.0L * n * n;
    ld x = b - (mu - 1.0L) / (8.0L * b);
    for (int it = 0; it < 30; ++it) {
      const ld d = n == 0 ? -bessel(1, x) : bessel(0, x) - bessel(1, x) / x;
      const ld dx = bessel(n, x) / d;
      x -= dx;
      if (std::abs(dx) < 1e-18L * x) break;
    }
    z.push_back(x);
  }
  return z[m - 1];
}

// Nodes and weights of the n-point Gauss-Legendre rule on [-1, 1] (Newton on
// P_n in long double).
inline std::vector<std::pair<ld, ld>> gauss_rule(int n) {
  std::vector<std::pair<ld, ld>> r;
  for (int i = 0; i < n; ++i) {
    ld t = std::cos(std::numbers::pi_v<ld> * (i + 0.75L) / (n + 0.5L)), dp = 1.0L;
    for (int it = 0; it < 100; ++it) {
      ld p0 = 1.0L, p1 = t;
      for (int k = 2; k <= n; ++k) {
        const ld p2 = ((2.0L * k - 1.0L) * t * p1 - (k - 1.0L) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (t * p1 - p0) / (t * t - 1.0L);
      const ld d = p1 / dp;
      t -= d;
      if (std::abs(d) < 1e-19L) break;
    }
    r.emplace_back(t, 2.0L / ((1.0L - t * t) * dp * dp));
  }
  return r;
}

struct Rule15 {
  std::array<ld, 15> x{}, w{};  // on [-1, 1]
  Rule15() {
    const auto rule = gauss_rule(15);
    for (std::size_t i = 0; i < rule.size(); ++i) {
      x[i] = rule[i].first;
      w[i] = rule[i].second;
    }
  }
};

struct Panel {
  cld value;
  ld size;  // integral of |g|, the scale of the rounding
};

inline Panel gauss(const std::function<cld(ld)>& g, ld a, ld b) {
  static const Rule15 R;
  Panel p{0.0L, 0.0L};
  const ld c = 0.5L * (a + b), h = 0.5L * (b - a);
  for (int i = 0; i < 15; ++i) {
    const cld v = g(c + h * R.x[i]);
    p.value += R.w[i] * v;
    p.size += R.w[i] * std::abs(v);
  }
  p.value *= h;
  p.size *= std::abs(h);
  return p;
}

inline cld adaptive(const std::function<cld(ld)>& g, ld a, ld b, const Panel& whole, int depth) {
  const ld c = 0.5L * (a + b);
  const Panel l = gauss(g, a, c), r = gauss(g, c, b);
  if (depth >= 12 || std::abs(l.value + r.value - whole.value) <= 1e-13L * (l.size + r.size))
    return l.value + r.value;
  return adaptive(g, a, c, l, depth + 1) + adaptive(g, c, b, r, depth + 1);
}

// int_a^b f J_n(lambda r) dlambda, a branch point of f at b_ inside handled.
inline cld piece(const Integrand& f, int n, ld r, ld a, ld b, ld branch) {
  auto g = [&](ld x) { return f(x) * bessel(n, x * r); };
  auto run = [&](const std::function<cld(ld)>& h, ld lo, ld hi) {
    return adaptive(h, lo, hi, gauss(h, lo, hi), 0);
  };
  // lambda = branch -+ s^2 on s from s0 to s1: analytic in s.
  auto below = [&](ld s) { return g(branch - s * s) * (-2.0L * s); };
  auto above = [&](ld s) { return g(branch + s * s) * (2.0L * s); };
  if (branch > 0.0L) {
    const ld L = b - a;
    if (branch > a && branch < b)
      return run(below, std::sqrt(branch - a), 0.0L) + run(above, 0.0L, std::sqrt(b - branch));
    if (branch <= a && a - branch < L) return run(above, std::sqrt(a - branch), std::sqrt(b - branch));
    if (branch >= b && branch - b < L) return run(below, std::sqrt(branch - a), std::sqrt(branch - b));
  }
  return run(g, a, b);
}

// One step of the epsilon algorithm over the partial sums t (the newest
// last), in place: the extrapolated estimate. settled is set when two entries
// are equal, the sums (even column) or estimates (odd) having stopped
// changing; the estimate is then that limit.
inline cld epsilon_step(std::vector<cld>& t, bool& settled) {
  const int N = static_cast<int>(t.size()) - 1;
  cld aux2 = 0.0L;
  settled = false;
  for (int j = N; j >= 1; --j) {
    const cld aux1 = aux2;
    aux2 = t[j - 1];
    const cld d = t[j] - aux2;
    if (std::abs(d) == 0.0L) {
      settled = true;
      return (N - j) % 2 == 0 ? t[j] : aux1;
    }
    t[j - 1] = aux1 + 1.0L / d;
  }
  return N % 2 == 0 ? t[0] : t[1];
}

// F(r); the extrapolation starts past lambda = head.
inline std::complex<double> transform(const Integrand& f, int n, double r, double head, double branch = 0.0) {
  cld S = 0.0L, prev = 0.0L;
  ld a = 0.0L;
  std::vector<cld> e;
  int stable = 0;
  for (int m = 1; m < 100000; ++m) {
    const ld b = zero(n, m) / r;
    S += piece(f, n, r, a, b, branch);
    a = b;
    if (b < head) continue;
    e.push_back(S);
    const int N = static_cast<int>(e.size()) - 1;
    bool settled = false;
    const cld est = epsilon_step(e, settled);
    if (settled) return {static_cast<double>(est.real()), static_cast<double>(est.imag())};
    if (N >= 4 && std::abs(est - prev) <= 1e-12L * std::abs(est)) {
      if (++stable == 3) return {static_cast<double>(est.real()), static_cast<double>(est.imag())};
    } else {
      stable = 0;
    }
    prev = est;
    if (N >= 300) break;
  }
  return {static_cast<double>(prev.real()), static_cast<double>(prev.imag())};
}

struct Layer {
  double sigma;  // S/m
  double thick;  // m (ignored for the basement)
};

// TE reflection coefficient at the surface (admittances u, non-magnetic earth,
// no displacement currents in the earth) and the air's u0 = sqrt(lambda^2 - k0^2).
// The recursion carries d_l = u_l - Yhat_l (Yhat_l the admittance looking down
// from the top of layer l) and the differences u_l - u_(l+1) =
// (k_(l+1)^2 - k_l^2) / (u_l + u_(l+1)), so that r_TE = (u0 - Yhat_1) / (u0 + Yhat_1)
// keeps its precision where it falls like k^2 / lambda^2.
struct Earth {
  std::vector<Layer> layers;
  double omega;             // rad/s
  double k0sq;              // air's k0^2, 1/m^2
  static cld root(cld z) {  // Re >= 0, Im >= 0 on the cut
    cld s = std::sqrt(z);
    if (s.real() < 0.0L || (s.real() == 0.0L && s.imag() < 0.0L)) s = -s;
    return s;
  }
  cld u0(ld lambda) const { return root(cld(lambda * lambda - k0sq, 0.0L)); }
  cld rte(ld lambda) const {
    const ld mu0 = 4e-7L * std::numbers::pi_v<ld>;
    const int N = static_cast<int>(layers.size());
    auto k2 = [&](int l) { return cld(0.0L, -mu0 * omega * layers[l].sigma); };
    auto u = [&](int l) { return root(lambda * lambda - k2(l)); };
    cld d = 0.0L, below = u(N - 1);  // d_N = 0
    for (int l = N - 2; l >= 0; --l) {
      const cld ul = u(l), e = std::exp(-2.0L * ul * static_cast<ld>(layers[l].thick));
      const cld t = (1.0L - e) / (1.0L + e), Y = below - d;
      const cld diff = (k2(l + 1) - k2(l)) / (ul + below) + d;  // u_l - Yhat_(l+1)
      d = ul * (2.0L * e / (1.0L + e)) * diff / (ul + Y * t);
      below = ul;
    }
    const cld y0 = u0(lambda), Y1 = below - d;
    return ((k2(0) - cld(k0sq, 0.0L)) / (y0 + below) + d) / (y0 + Y1);
  }
  // Skin depth of the most conductive layer, m.
  double skin_depth() const {
    double s = 0.0;
    for (const Layer& L : layers) s = std::max(s, L.sigma);
    return std::sqrt(2.0 / (omega * 4e-7 * std::numbers::pi * s));
  }
};

// ppm (10^6 times the secondary over the free-space field) of an airborne coil
// pair: the vertical dipole's Hz (coplanar) or the x dipole's Hx (coaxial,
// receiver on the x axis), source at height h, receiver at h2, separation r
// (m). The vertical dipole's secondary is TE alone, with relative permittivity
// 1 in the air (k0 in u0 and in r_TE); the horizontal one's TE part is taken
// with a quasi-static air (u0 = lambda), since its TM part, of the order of the
// air's k0 in the TE part, is left out. The free-space field has the air's k0.
// A perfect conductor (r_TE = -1) gives the field of the same dipole at the
// image point, opposite for the vertical one, equal for the horizontal one.
inline std::complex<double> coil_pair_ppm(const std::vector<Layer>& layers, double f, double h, double h2,
                                          double r, bool vertical) {
  const double pi = std::numbers::pi, w = 2.0 * pi * f, k0sq = w * w * 8.8534e-12 * 4e-7 * pi;
  const Earth E{layers, w, vertical ? k0sq : 0.0};
  const double k0 = std::sqrt(k0sq), head = 2.0 / E.skin_depth(), branch = vertical ? k0 : 0.0;
  auto refl = [&](ld l) { return E.rte(l) * std::exp(-static_cast<ld>(h + h2) * E.u0(l)); };
  const std::complex<double> ik0(0.0, k0);
  std::complex<double> secondary, primary;
  if (vertical) {
    secondary = transform([&](ld l) { return l * l * l * refl(l) / E.u0(l); }, 0, r, head, k0);
    primary = std::exp(-ik0 * r) * (-ik0 * ik0 * r * r - 1.0 - ik0 * r) / (r * r * r);
  } else {
    secondary = transform([&](ld l) { return l * l * refl(l); }, 0, r, head, branch) -
                transform([&](ld l) { return l * refl(l); }, 1, r, head, branch) / r;
    primary = 2.0 * (1.0 + ik0 * r) * std::exp(-ik0 * r) / (r * r * r);
  }
  return secondary / primary * 1e6;
}

}  // namespace href
